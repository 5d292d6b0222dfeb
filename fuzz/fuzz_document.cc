// Any bytes as "doc.json" or "settings.json": decoding never crashes, and a
// document that decodes writes back to a text that decodes to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto document = pagelark::decodeDocument(text)) {
    auto again = pagelark::decodeDocument(pagelark::encodeDocument(*document));
    if (!again || !(*again == *document)) std::abort();
  }
  if (auto settings = pagelark::decodeSettings(text)) {
    auto again = pagelark::decodeSettings(pagelark::encodeSettings(*settings));
    if (!again || !(*again == *settings)) std::abort();
  }
  return 0;
}
