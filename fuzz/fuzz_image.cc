// Any bytes through the image decode test: it answers, never crashes, reads
// nothing outside the input and allocates within the image limits.
#include <cstdint>
#include <string_view>

#include "store/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)pagelark::image::decodesAsImage(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
