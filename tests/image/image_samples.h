#pragma once

// Small real images made in memory with libpng and libjpeg, and helpers that
// make hostile variants of them, for the tests of the decode test and of the
// code that stores images.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace pagelark::testing {

struct PngOptions {
  unsigned width = 4;
  unsigned height = 3;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
};

inline std::string makePng(const PngOptions& o = {}) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_color> palette(4, png_color{10, 20, 30});
  int channels = o.colorType == PNG_COLOR_TYPE_RGB          ? 3
                 : o.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                 : o.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                            : 1;
  size_t rowBytes = (size_t(o.width) * channels * o.bitDepth + 7) / 8;
  std::vector<unsigned char> row(rowBytes);
  for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<unsigned char>(i * 37);
  if (o.colorType == PNG_COLOR_TYPE_PALETTE) std::fill(row.begin(), row.end(), 0);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png encoding failed");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, o.width, o.height, o.bitDepth, o.colorType,
               o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (o.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 4);
  png_write_info(png, info);
  int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (unsigned y = 0; y < o.height; ++y) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct JpegOptions {
  unsigned width = 16;
  unsigned height = 8;
  bool gray = false;
  bool progressive = false;
};

// How encodeJpeg writes its picture: the colour space of the rows it is
// given (RGB, grayscale or CMYK), the quality (0: libjpeg's default) and
// whether the scans are progressive.
struct JpegEncoding {
  J_COLOR_SPACE space = JCS_RGB;
  int quality = 0;
  bool progressive = false;
};

// JPEG bytes of a width x height picture; `fillRow(y, row)` gives row `y`,
// one byte a component.
inline std::string encodeJpeg(unsigned width, unsigned height, const JpegEncoding& how,
                              const std::function<void(unsigned y, unsigned char* row)>& fillRow) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = how.space == JCS_GRAYSCALE ? 1 : how.space == JCS_CMYK ? 4 : 3;
  info.in_color_space = how.space;
  jpeg_set_defaults(&info);
  if (how.quality > 0) jpeg_set_quality(&info, how.quality, TRUE);
  if (how.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(size_t(width) * size_t(info.input_components));
  while (info.next_scanline < info.image_height) {
    fillRow(info.next_scanline, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

inline std::string makeJpeg(const JpegOptions& o = {}) {
  JpegEncoding how;
  how.space = o.gray ? JCS_GRAYSCALE : JCS_RGB;
  how.progressive = o.progressive;
  const size_t rowSize = size_t(o.width) * (o.gray ? 1 : 3);
  return encodeJpeg(o.width, o.height, how, [rowSize](unsigned, unsigned char* row) {
    for (size_t i = 0; i < rowSize; ++i) row[i] = static_cast<unsigned char>(i * 13);
  });
}

inline std::uint32_t crc32Of(const std::string& bytes, size_t from, size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < from + length; ++i) {
    crc ^= static_cast<unsigned char>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

inline void putBig32(std::string& bytes, size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// A valid PNG whose header declares `width` x `height` with a correct
// checksum; the pixel data is that of the small image it was made from.
inline std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
  std::string bytes = makePng();
  // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
  putBig32(bytes, 16, width);
  putBig32(bytes, 20, height);
  putBig32(bytes, 29, crc32Of(bytes, 12, 17));
  return bytes;
}

// `png` with one more chunk after its header: `type`, `data`, and a length
// field that says `declared` bytes (the data's own length when absent).
inline std::string pngWithChunk(std::string png, const char* type, const std::string& data,
                                std::optional<std::uint32_t> declared = std::nullopt) {
  std::string chunk(8, '\0');
  putBig32(chunk, 0, declared.value_or(std::uint32_t(data.size())));
  std::memcpy(chunk.data() + 4, type, 4);
  chunk += data;
  chunk += std::string(4, '\0');
  putBig32(chunk, chunk.size() - 4, crc32Of(chunk, 4, chunk.size() - 8));
  // Signature (8) and the header chunk (4 + 4 + 13 + 4).
  return png.insert(33, chunk);
}

// A valid JPEG whose frame header declares `width` x `height`.
inline std::string jpegDeclaring(unsigned width, unsigned height) {
  std::string bytes = makeJpeg();
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (b(i) == 0xFF && (b(i + 1) == 0xC0 || b(i + 1) == 0xC2)) {
      // Marker (2), length (2), precision (1), height (2), width (2).
      bytes[i + 5] = static_cast<char>(height >> 8);
      bytes[i + 6] = static_cast<char>(height & 0xFF);
      bytes[i + 7] = static_cast<char>(width >> 8);
      bytes[i + 8] = static_cast<char>(width & 0xFF);
      return bytes;
    }
  }
  throw std::runtime_error("no frame header");
}

}  // namespace pagelark::testing
