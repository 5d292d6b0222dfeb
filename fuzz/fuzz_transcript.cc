// Any text the speech tool may print: the clean-up never crashes and its
// result has no white space at either end.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "speech/transcription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string clean = pagelark::speech::cleanTranscript(text);
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  if (!clean.empty() && (blank(clean.front()) || blank(clean.back()))) std::abort();
  return 0;
}
