#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the Unicode standard defines it well formed, for every layer:
// the core's text checks and the browser host, which uses nothing else of
// Pagelark, read it the same way.
namespace pagelark::text {

// The length of the well-formed sequence at `at`, or the length of the
// maximal part of one that does not decode, negated (at least -1).
inline long sequenceAt(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return -1;
  }
  std::size_t i = 1;
  for (; i < length && at + i < text.size(); ++i) {
    unsigned char c = byte(at + i);
    unsigned char from = i == 1 ? low : 0x80, to = i == 1 ? high : 0xBF;
    if (c < from || c > to) break;
  }
  return i == length ? static_cast<long>(length) : -static_cast<long>(i);
}

// `text` with each maximal part of an ill-formed sequence replaced by
// U+FFFD, the replacement the standard recommends (and browsers apply).
inline std::string withReplacements(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t at = 0; at < text.size();) {
    long length = sequenceAt(text, at);
    if (length > 0) {
      out.append(text.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      out.append("\xEF\xBF\xBD");
      at += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

// The longest start of `text` of at most `maxBytes` bytes that does not
// cut a character in two.
inline std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // Back to the start of the character that the cut would split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace pagelark::text
