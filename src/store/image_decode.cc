#include "store/image_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "base/files.h"

// Both libraries report fatal errors by longjmp. The functions that call
// setjmp therefore own no object with a destructor: everything that must
// be released lives in a reader struct owned by their caller.

namespace pagelark::image {
namespace {

bool fitsLimits(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
         width * height <= maxPixels;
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

bool decodePng(PngReader& reader, PngSource& source) {
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
  if (!reader.png) return false;
  reader.info = png_create_info_struct(reader.png);
  if (!reader.info) return false;
  if (setjmp(png_jmpbuf(reader.png))) return false;

  png_set_read_fn(reader.png, &source, pngRead);
  // The header is refused before any image memory exists when it declares
  // more than the limit on either side.
  png_set_user_limits(reader.png, maxSide, maxSide);
  png_read_info(reader.png, reader.info);
  if (!fitsLimits(png_get_image_width(reader.png, reader.info),
                  png_get_image_height(reader.png, reader.info))) {
    return false;
  }
  int passes = png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  png_uint_32 height = png_get_image_height(reader.png, reader.info);
  size_t rowBytes = png_get_rowbytes(reader.png, reader.info);
  if (rowBytes == 0) return false;
  // One row buffer serves every row: the test needs every row decoded, not
  // the picture kept.
  reader.row = static_cast<unsigned char*>(std::malloc(rowBytes));
  if (!reader.row) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(reader.png, reader.row, nullptr);
  }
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

void jpegFail(j_common_ptr common) {
  std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
}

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

bool decodeJpeg(JpegReader& reader, std::string_view bytes) {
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
  jpeg_start_decompress(&reader.info);
  JDIMENSION rowBytes = reader.info.output_width * JDIMENSION(reader.info.output_components);
  JSAMPARRAY row = (*reader.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&reader.info),
                                                    JPOOL_IMAGE, rowBytes, 1);
  while (reader.info.output_scanline < reader.info.output_height) {
    if (jpeg_read_scanlines(&reader.info, row, 1) != 1) return false;
  }
  jpeg_finish_decompress(&reader.info);
  return true;
}

}  // namespace

bool decodesAsImage(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 8 && png_sig_cmp(data, 0, 8) == 0) {
    PngReader reader;
    PngSource source{data, bytes.size(), 0};
    return decodePng(reader, source);
  }
  if (bytes.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    JpegReader reader;
    return decodeJpeg(reader, bytes);
  }
  return false;
}

bool fileDecodesAsImage(const std::filesystem::path& path) {
  Result<std::string> bytes = files::readFile(path);
  return bytes.ok() && decodesAsImage(*bytes);
}

}  // namespace pagelark::image
