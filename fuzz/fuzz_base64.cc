// Strict Base64: decoding never crashes, accepts only the standard alphabet
// with padding, and encoding always decodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto decoded = pagelark::base64::decode(bytes)) {
    if (bytes.size() % 4 != 0) std::abort();
    for (char c : bytes) {
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                c == '=';
      if (!ok) std::abort();
    }
  }
  auto round = pagelark::base64::decode(pagelark::base64::encode(bytes));
  if (!round || *round != bytes) std::abort();
  return 0;
}
