/*
 * Makes a smaller JPEG of an encoded picture by exact area averaging. The declared width is
 * checked first, then the picture is decoded, shrunk in a horizontal and a vertical pass, and
 * handed to libjpeg a row at a time. Both passes work from precomputed lists of input pixels and
 * weights, and keep floats between them so that rounding happens once, at the end. libjpeg reports
 * fatal errors by longjmp, so the encoding function keeps its state in a writer and a row buffer
 * owned by its caller.
 */
#include "image/image_preview.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace pagelark::image {
namespace {

constexpr int kPreviewQuality = 88;

// The input pixels one output pixel covers along one axis, with the share
// of each: the shares of an output pixel add up to one.
struct Span {
  std::uint32_t first = 0;
  std::vector<float> shares;
};

std::vector<Span> spans(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> out(to);
  const double scale = double(from) / double(to);
  for (std::uint32_t i = 0; i < to; ++i) {
    const double start = i * scale;
    const double end = (i + 1) * scale;
    Span& span = out[i];
    span.first = std::uint32_t(start);
    // The test against `from` keeps the last span inside the input even if rounding puts `end`
    // slightly past it.
    for (std::uint32_t x = span.first; x < from && x < end; ++x) {
      double covered = std::min<double>(x + 1, end) - std::max<double>(x, start);
      span.shares.push_back(float(covered / scale));
    }
  }
  return out;
}

// One channel (0 blue, 1 green, 2 red, 3 alpha) of a native ARGB pixel.
inline float channel(std::uint32_t pixel, int shift) { return float((pixel >> shift) & 0xff); }

// Rounds to nearest. The clamp matters because float shares may add up to slightly more than one,
// and a value of 256 would spill into the neighbouring channel when packed.
inline std::uint32_t clampByte(float value) {
  return value <= 0 ? 0 : value >= 255 ? 255 : std::uint32_t(value + 0.5f);
}

// Rows of the picture averaged across, `width` pixels each, four floats
// per pixel.
std::vector<float> scaledAcross(const Picture& picture, const std::vector<Span>& across) {
  // The result keeps the full input height, so it takes 16 bytes for each output column of every
  // input row.
  const std::size_t width = across.size();
  std::vector<float> rows(std::size_t(picture.height) * width * 4);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint32_t* in = picture.pixels.data() + std::size_t(y) * picture.width;
    float* out = rows.data() + std::size_t(y) * width * 4;
    for (std::size_t x = 0; x < width; ++x, out += 4) {
      const Span& span = across[x];
      for (std::size_t k = 0; k < span.shares.size(); ++k) {
        const std::uint32_t pixel = in[span.first + k];
        const float share = span.shares[k];
        for (int c = 0; c < 4; ++c) out[c] += share * channel(pixel, c * 8);
      }
    }
  }
  return rows;
}

struct JpegWriter {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump;
  bool created = false;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~JpegWriter() {
    if (created) jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

void jpegWriteFail(j_common_ptr common) { std::longjmp(reinterpret_cast<JpegWriter*>(common->client_data)->jump, 1); }

void jpegWriteQuiet(j_common_ptr, int) {}

// Owns nothing with a destructor: the encoder leaves by longjmp on failure.
bool encodeInto(JpegWriter& writer, const Picture& picture, int quality, unsigned char* row) {
  writer.info.err = jpeg_std_error(&writer.errors);
  writer.errors.error_exit = jpegWriteFail;
  writer.errors.emit_message = jpegWriteQuiet;
  // Set before jpeg_create_compress, which clears the struct but preserves `err` and
  // `client_data`; a failure inside that call already needs both.
  writer.info.client_data = &writer;
  if (setjmp(writer.jump)) return false;
  jpeg_create_compress(&writer.info);
  writer.created = true;
  jpeg_mem_dest(&writer.info, &writer.buffer, &writer.size);
  writer.info.image_width = picture.width;
  writer.info.image_height = picture.height;
  writer.info.input_components = 3;
  writer.info.in_color_space = JCS_RGB;
  // The defaults depend on `in_color_space` and install their own quantisation tables, so this
  // comes after the input fields and before the quality.
  jpeg_set_defaults(&writer.info);
  jpeg_set_quality(&writer.info, quality, TRUE);
  jpeg_start_compress(&writer.info, TRUE);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint32_t* in = picture.pixels.data() + std::size_t(y) * picture.width;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      // Premultiplied, so a pixel laid over white adds the white it lets through.
      const unsigned through = picture.hasAlpha ? 255 - (in[x] >> 24) : 0;
      // A premultiplied colour never exceeds its alpha, so the sum fits a byte: red 100 at alpha
      // 128 becomes 100 + 127 = 227.
      row[x * 3] = static_cast<unsigned char>(((in[x] >> 16) & 0xff) + through);
      row[x * 3 + 1] = static_cast<unsigned char>(((in[x] >> 8) & 0xff) + through);
      row[x * 3 + 2] = static_cast<unsigned char>((in[x] & 0xff) + through);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&writer.info, rows, 1);
  }
  // Flushes the remaining data and stores the final buffer and size in the writer, which are not
  // usable before this.
  jpeg_finish_compress(&writer.info);
  return true;
}

}  // namespace

// Averaging premultiplied values weights each colour by its alpha, so transparent pixels don't
// tint their neighbours.
Picture scaledDown(const Picture& picture, std::uint32_t width, std::uint32_t height) {
  const std::vector<Span> across = spans(picture.width, width);
  const std::vector<Span> down = spans(picture.height, height);
  const std::vector<float> rows = scaledAcross(picture, across);
  Picture out{picture.kind, width, height, picture.hasAlpha, picture.cmyk, {}};
  out.pixels.resize(std::size_t(width) * height);
  std::vector<float> sum(std::size_t(width) * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    const Span& span = down[y];
    for (std::size_t k = 0; k < span.shares.size(); ++k) {
      const float* in = rows.data() + (std::size_t(span.first) + k) * width * 4;
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += span.shares[k] * in[i];
    }
    std::uint32_t* line = out.pixels.data() + std::size_t(y) * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* p = sum.data() + std::size_t(x) * 4;
      line[x] = clampByte(p[0]) | clampByte(p[1]) << 8 | clampByte(p[2]) << 16 | clampByte(p[3]) << 24;
    }
  }
  return out;
}

std::optional<std::string> encodeJpeg(const Picture& picture, int quality) {
  if (picture.width == 0 || picture.height == 0) return std::nullopt;
  auto writer = std::make_unique<JpegWriter>();
  std::vector<unsigned char> row(std::size_t(picture.width) * 3);
  if (!encodeInto(*writer, picture, quality, row.data())) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(writer->buffer), writer->size);
}

std::optional<std::string> previewJpeg(std::string_view bytes, std::uint32_t width) {
  std::optional<PictureSize> size = declaredSize(bytes);
  if (!size || width == 0 || size->width <= width) return std::nullopt;
  std::optional<Picture> picture = decode(bytes);
  if (!picture) return std::nullopt;
  // Rounds to the nearest height, at least 1: 1000 × 333 at width 300 gives 100400 / 1000 = 100.
  // As `width` is below the picture's, the result never exceeds its height, as scaledDown
  // requires.
  const std::uint64_t height =
      std::max<std::uint64_t>(1, (std::uint64_t(picture->height) * width + picture->width / 2) / picture->width);
  return encodeJpeg(scaledDown(*picture, width, std::uint32_t(height)), kPreviewQuality);
}

}  // namespace pagelark::image
