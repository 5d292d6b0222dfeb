// Any bytes as a stored image text: decoding never crashes, and a text that
// decodes writes back to one that decodes to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ocr/ocr_sidecar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto text = pagelark::ocr::decodeSidecar(bytes);
  if (text) {
    auto encoded = pagelark::ocr::encodeSidecar(*text);
    if (!encoded) std::abort();
    auto again = pagelark::ocr::decodeSidecar(*encoded);
    if (!again || !(*again == *text)) std::abort();
  }
  return 0;
}
