// Hostile PNG and JPEG data on its way into a PDF: chunk walking, carried
// data and pictures compressed again. Never a crash, a leak or data that
// disagrees with the picture's size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "export/pdf_images.h"
#include "image/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // A well-formed picture of hundreds of megapixels is legitimate up to the
  // decoder's limits and only costs memory; the fuzzer is after malformed
  // data, so it keeps to pictures that fit its memory limit many times over.
  if (auto declared = pagelark::image::declaredSize(bytes);
      declared && std::uint64_t(declared->width) * declared->height > 4'000'000) {
    return 0;
  }
  std::optional<pagelark::pdf::ImageData> image = pagelark::pdf::prepareImageBytes(bytes);
  if (image && (image->width <= 0 || image->height <= 0 || image->bytes.empty())) std::abort();
  return 0;
}
