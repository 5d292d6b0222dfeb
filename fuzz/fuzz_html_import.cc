// The HTML import of the PDF export never crashes or leaks on any bytes, and
// what it returns keeps the promises the layout relies on: every block's
// text is valid UTF-8 without NUL characters, and its runs cover the text
// in order, without gaps, on character boundaries.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "export/styled_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  auto text = pagelark::styled::fromHTML(html);
  if (!text) return 0;
  for (const auto& block : text->blocks) {
    const std::string& s = block.text;
    if (!g_utf8_validate(s.data(), gssize(s.size()), nullptr)) std::abort();
    if (s.find('\0') != std::string::npos) std::abort();
    size_t at = 0;
    for (const auto& run : block.runs) {
      if (run.start != at || run.end < run.start || run.end > s.size()) std::abort();
      if (run.end < s.size() && (static_cast<unsigned char>(s[run.end]) & 0xC0) == 0x80) std::abort();
      at = run.end;
    }
    if (at != s.size()) std::abort();
  }
  return 0;
}
