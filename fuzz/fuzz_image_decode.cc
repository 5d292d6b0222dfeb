// Truncated and hostile PNG and JPEG data through the decode test: never a
// crash, a leak or an allocation beyond the size guard.
#include <cstdint>
#include <string_view>

#include "image/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)pagelark::image::decodesAsImage(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
