#include "base/whitespace.h"

namespace pagelark {
namespace {

// The code point that starts at `text[at]` and its length in bytes; a
// length of 0 when the bytes there are not a well-formed sequence.
std::pair<char32_t, size_t> decodeAt(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(at);
  if (b < 0x80) return {b, 1};
  size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {0, 0};
  char32_t c = b & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  return {c, length};
}

// The start of the code point that ends just before `end`, or `end` when
// the bytes there do not form one.
size_t startBefore(std::string_view text, size_t end) {
  size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
      auto [c, length] = decodeAt(text, start);
      return length == end - start ? start : end;
    }
  }
  return end;
}

}  // namespace

bool isWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string collapseWhitespace(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  bool inSpace = false;
  for (size_t at = 0; at < text.size();) {
    auto [c, length] = decodeAt(text, at);
    if (length != 0 && isWhitespace(c)) {
      inSpace = true;
    } else {
      if (length == 0) length = 1;
      if (inSpace && !folded.empty()) folded += ' ';
      inSpace = false;
      folded.append(text.substr(at, length));
    }
    at += length;
  }
  return folded;
}

std::string_view trimWhitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    auto [c, length] = decodeAt(text, begin);
    if (length == 0 || !isWhitespace(c)) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = startBefore(text, end);
    if (start == end) break;
    auto [c, length] = decodeAt(text, start);
    if (!isWhitespace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace pagelark
