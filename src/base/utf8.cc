/*
 * Passes valid text through as a copy and has only invalid text rewritten; the text namespace does
 * the decoding.
 */
#include "base/utf8.h"

#include "text/utf8_sequence.h"

namespace pagelark {

std::string validUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  return text::withReplacements(text);
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    long length = text::sequenceAt(text, at);
    // The first negative length settles the answer; empty text never gets here and is valid.
    if (length < 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) { return text::utf8Prefix(text, maxBytes); }

}  // namespace pagelark
