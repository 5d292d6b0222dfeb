// The URL helper never crashes, and nothing it accepts holds a character
// that could break out of a quoted attribute, an angle-bracket link or a
// command line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = pagelark::parseURL(text);
  if (!url) return 0;
  if (url->text != text || url->scheme.empty()) std::abort();
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '`') std::abort();
  }
  return 0;
}
