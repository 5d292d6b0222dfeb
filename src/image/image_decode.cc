#include "image/image_decode.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

// Both libraries report fatal errors by longjmp. The functions that call
// setjmp therefore own no object with a destructor: everything that must
// be released lives in a reader struct owned by their caller.

namespace pagelark::image {
namespace {

bool fitsLimits(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

// ---- PNG ----

struct PngSource {
  const unsigned char* data;
  size_t size;
  size_t offset;
};

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  unsigned char* row = nullptr;
  ~PngReader() {
    std::free(row);
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->size - source->offset) png_error(png, "truncated");
  std::memcpy(out, source->data + source->offset, length);
  source->offset += length;
}

void pngQuiet(png_structp, png_const_charp) {}

void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Reads from `source` with the limits a picture from outside needs.
// The functions below run under decodePng's setjmp: a libpng error jumps
// back there, so they hold nothing that needs a destructor.
void readWithLimits(png_structp png, PngSource& source) {
  png_set_read_fn(png, &source, pngRead);
  // The header is refused before any image memory exists when it declares
  // more than the limit on either side.
  png_set_user_limits(png, maxSide, maxSide);
  // A chunk's declared length is the attacker's number: libpng allocates it
  // whole for a text, profile or palette-histogram chunk, and its own check
  // of that length is only a warning when reading. The decoder needs none of
  // those chunks, so libpng skips them unread instead; the malloc limit still
  // bounds what the chunks it keeps may decompress to.
  static constexpr png_byte skipped[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
      "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, int(sizeof skipped / 5));
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
}

// Asks libpng for rows of native ARGB pixels whatever the file holds.
void expandToArgb(png_structp png, png_infop info, Picture& out) {
  png_byte colorType = png_get_color_type(png, info);
  out.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if constexpr (std::endian::native == std::endian::little) {
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  } else {
    png_set_swap_alpha(png);
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
  }
}

// Reads every row of every pass, into `out` or into one row buffer.
bool readRows(PngReader& reader, Picture* out, int passes) {
  png_uint_32 height = png_get_image_height(reader.png, reader.info);
  size_t rowBytes = png_get_rowbytes(reader.png, reader.info);
  if (rowBytes == 0) return false;
  if (out) {
    out->width = png_get_image_width(reader.png, reader.info);
    out->height = height;
    if (rowBytes != size_t(out->width) * 4) return false;
    out->pixels.resize(size_t(out->width) * height);
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(reader.png, reinterpret_cast<png_bytep>(out->pixels.data() + size_t(y) * out->width), nullptr);
      }
    }
  } else {
    reader.row = static_cast<unsigned char*>(std::malloc(rowBytes));
    if (!reader.row) return false;
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(reader.png, reader.row, nullptr);
    }
  }
  return true;
}

// Decodes every row; with `out` the rows are kept as native ARGB pixels,
// without it one row buffer serves them all: the test needs every row
// decoded, not the picture kept.
bool decodePng(PngReader& reader, PngSource& source, Picture* out, bool headerOnly) {
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
  if (!reader.png) return false;
  reader.info = png_create_info_struct(reader.png);
  if (!reader.info) return false;
  if (setjmp(png_jmpbuf(reader.png))) return false;

  readWithLimits(reader.png, source);
  png_read_info(reader.png, reader.info);
  if (!fitsLimits(png_get_image_width(reader.png, reader.info), png_get_image_height(reader.png, reader.info))) {
    return false;
  }
  if (headerOnly) {
    out->width = png_get_image_width(reader.png, reader.info);
    out->height = png_get_image_height(reader.png, reader.info);
    return true;
  }
  if (out) expandToArgb(reader.png, reader.info, *out);
  int passes = png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  if (!readRows(reader, out, passes)) return false;
  png_read_end(reader.png, nullptr);
  return true;
}

// ---- JPEG ----

// Progressive files can repeat scans without end, each one a pass over the
// whole picture; real encoders use a few dozen at most.
constexpr int maxScans = 100;
// A progressive or multi-scan image keeps its coefficients in memory for
// the whole decode; beyond this it is refused rather than allocated.
constexpr long maxDecoderMemory = 512L << 20;

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

struct JpegReader {
  jpeg_decompress_struct info;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  bool created = false;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

void jpegFail(j_common_ptr common) { std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1); }

// libjpeg only warns when image data is missing, and goes on with blank
// blocks: at the end of the file it inserts a fake end marker, and a scan
// whose data stops at a marker is finished with zeros. Either means the
// picture is incomplete, so the decode stops there and is refused, which
// also keeps a tiny file from costing a decode of the whole declared size.
// Other warnings (such as stray bytes between markers) are tolerated.
void jpegMessage(j_common_ptr common, int level) {
  if (level < 0 && (common->err->msg_code == JWRN_JPEG_EOF || common->err->msg_code == JWRN_HIT_MARKER)) {
    jpegFail(common);
  }
}

void jpegProgress(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > maxScans) jpegFail(common);
}

// Like decodePng: with `out` the rows are kept as native ARGB pixels.
bool decodeJpeg(JpegReader& reader, std::string_view bytes, Picture* out, bool headerOnly) {
  reader.info.err = jpeg_std_error(&reader.errors.manager);
  reader.errors.manager.error_exit = jpegFail;
  reader.errors.manager.emit_message = jpegMessage;
  if (setjmp(reader.errors.jump)) return false;

  jpeg_create_decompress(&reader.info);
  reader.created = true;
  reader.info.mem->max_memory_to_use = maxDecoderMemory;
  reader.progress.progress_monitor = jpegProgress;
  reader.info.progress = &reader.progress;
  jpeg_mem_src(&reader.info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&reader.info, TRUE) != JPEG_HEADER_OK) return false;
  if (!fitsLimits(reader.info.image_width, reader.info.image_height)) return false;
  if (headerOnly) {
    out->width = reader.info.image_width;
    out->height = reader.info.image_height;
    return true;
  }
  if (out) {
    out->cmyk = reader.info.jpeg_color_space == JCS_CMYK || reader.info.jpeg_color_space == JCS_YCCK;
    reader.info.out_color_space = out->cmyk                                    ? JCS_CMYK
                                  : std::endian::native == std::endian::little ? JCS_EXT_BGRA
                                                                               : JCS_EXT_ARGB;
  }
  jpeg_start_decompress(&reader.info);
  JDIMENSION rowBytes = reader.info.output_width * JDIMENSION(reader.info.output_components);
  JSAMPARRAY row =
      (*reader.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&reader.info), JPOOL_IMAGE, rowBytes, 1);
  if (out) {
    out->width = reader.info.output_width;
    out->height = reader.info.output_height;
    out->pixels.resize(size_t(out->width) * out->height);
  }
  bool inverted = reader.info.saw_Adobe_marker;
  while (reader.info.output_scanline < reader.info.output_height) {
    std::uint32_t* target = out ? out->pixels.data() + size_t(reader.info.output_scanline) * out->width : nullptr;
    JSAMPROW rows[] = {target && !out->cmyk ? reinterpret_cast<JSAMPROW>(target) : row[0]};
    if (jpeg_read_scanlines(&reader.info, rows, 1) != 1) return false;
    if (!target || !out->cmyk) continue;
    // Adobe writes CMYK inverted; others store ink amounts.
    for (std::uint32_t x = 0; x < out->width; ++x) {
      const JSAMPLE* p = row[0] + 4 * x;
      unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      target[x] = 0xFF000000u | ((c * k / 255) << 16) | ((m * k / 255) << 8) | (y * k / 255);
    }
  }
  jpeg_finish_decompress(&reader.info);
  return true;
}

}  // namespace

std::optional<Kind> sniff(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 8 && png_sig_cmp(data, 0, 8) == 0) return Kind::png;
  if (bytes.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Kind::jpeg;
  return std::nullopt;
}

namespace {

// With `headerOnly` only the declared size is read into `out`.
bool decodeInto(std::string_view bytes, Picture* out, bool headerOnly = false) {
  std::optional<Kind> kind = sniff(bytes);
  if (!kind) return false;
  if (out) out->kind = *kind;
  if (*kind == Kind::png) {
    PngReader reader;
    PngSource source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    return decodePng(reader, source, out, headerOnly);
  }
  JpegReader reader;
  return decodeJpeg(reader, bytes, out, headerOnly);
}

// Cairo's ARGB32 holds colours premultiplied by their alpha.
void premultiply(Picture& picture) {
  for (std::uint32_t& pixel : picture.pixels) {
    std::uint32_t a = pixel >> 24;
    if (a == 0xFF) continue;
    auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    pixel = (a << 24) | (scale((pixel >> 16) & 0xFF) << 16) | (scale((pixel >> 8) & 0xFF) << 8) | scale(pixel & 0xFF);
  }
}

}  // namespace

bool decodesAsImage(std::string_view bytes) {
  try {
    return decodeInto(bytes, nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<Picture> decode(std::string_view bytes) {
  try {
    Picture picture;
    if (!decodeInto(bytes, &picture)) return std::nullopt;
    if (picture.hasAlpha) premultiply(picture);
    return picture;
  } catch (const std::bad_alloc&) {
    // A picture within the limits may still not fit in memory.
    return std::nullopt;
  }
}

std::optional<PictureSize> declaredSize(std::string_view bytes) {
  Picture header;
  if (!decodeInto(bytes, &header, true)) return std::nullopt;
  return PictureSize{header.width, header.height};
}

namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Chunk by chunk from the signature; IEND, which has no data, must end
// the bytes exactly.
bool pngIsComplete(const unsigned char* data, std::size_t size) {
  std::size_t at = 8;
  while (size - at >= 12) {
    std::uint32_t length = bigEndian32(data + at);
    if (length > 0x7FFFFFFFu) return false;
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return length == 0 && at + 12 == size;
    if (std::uint64_t(length) + 12 > size - at) return false;
    at += std::size_t(length) + 12;
  }
  return false;
}

// Segment by segment from SOI. After a scan header the entropy-coded data
// runs to the next marker that is neither a stuffed zero nor a restart;
// the marker after the last scan is EOI, which must end the bytes exactly.
// An embedded thumbnail's EOI sits inside its APP segment and is skipped
// with it, so a file cut off right after the thumbnail is not taken whole.
bool jpegIsComplete(const unsigned char* data, std::size_t size) {
  std::size_t at = 2;
  for (;;) {
    if (at >= size || data[at] != 0xFF) return false;
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) return false;
    unsigned char marker = data[at++];
    if (marker == 0xD9) return at == size;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0x00 || marker == 0xD8) return false;
    if (size - at < 2) return false;
    std::size_t length = (std::size_t(data[at]) << 8) | data[at + 1];
    if (length < 2 || length > size - at) return false;
    at += length;
    if (marker != 0xDA) continue;
    for (;;) {
      const void* found = at < size ? std::memchr(data + at, 0xFF, size - at) : nullptr;
      if (!found) return false;
      at = std::size_t(static_cast<const unsigned char*>(found) - data);
      if (size - at < 2) return false;
      unsigned char next = data[at + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        at += 2;
      } else if (next == 0xFF) {
        ++at;
      } else {
        break;
      }
    }
  }
}

// Every chunk's checksum over its type and data, which a file damaged or
// mixed from two writes fails; the walk is that of pngIsComplete.
bool pngChecksumsHold(const unsigned char* data, std::size_t size) {
  for (std::size_t at = 8; at + 12 <= size;) {
    const std::size_t length = bigEndian32(data + at);
    const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), data + at + 4, uInt(length + 4));
    if (crc != bigEndian32(data + at + 4 + 4 + length)) return false;
    at += length + 12;
  }
  return true;
}

}  // namespace

bool isWhole(std::string_view bytes) {
  if (!isComplete(bytes) || !declaredSize(bytes)) return false;
  if (sniff(bytes) != Kind::png) return true;
  return pngChecksumsHold(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool isComplete(std::string_view bytes) {
  std::optional<Kind> kind = sniff(bytes);
  if (!kind) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  return *kind == Kind::png ? pngIsComplete(data, bytes.size()) : jpegIsComplete(data, bytes.size());
}

std::optional<std::string> pngWithoutMetadata(std::string_view bytes) {
  static constexpr std::string_view kKept[] = {"IHDR", "PLTE", "tRNS", "gAMA", "cHRM", "sRGB", "pHYs", "IDAT", "IEND"};
  if (sniff(bytes) != Kind::png || !isComplete(bytes)) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out(bytes.substr(0, 8));
  out.reserve(bytes.size());
  // isComplete walked the same chunks, so every length here is in bounds.
  for (std::size_t at = 8; at < bytes.size();) {
    std::size_t whole = std::size_t(bigEndian32(data + at)) + 12;
    std::string_view kind = bytes.substr(at + 4, 4);
    if (std::find(std::begin(kKept), std::end(kKept), kind) != std::end(kKept)) out += bytes.substr(at, whole);
    at += whole;
  }
  return out;
}

std::optional<CheckedImage> CheckedImage::check(std::string bytes) {
  if (!decodesAsImage(bytes)) return std::nullopt;
  return CheckedImage(std::move(bytes));
}

std::optional<CheckedImage> CheckedImage::checkWhole(std::string bytes) {
  if (!isWhole(bytes)) return std::nullopt;
  return CheckedImage(std::move(bytes));
}

}  // namespace pagelark::image
