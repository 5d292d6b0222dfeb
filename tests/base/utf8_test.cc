/*
 * Tests the repair of invalid UTF-8 and the cutting of text at a byte limit. Repaired text must
 * itself be valid, and valid text must come back unchanged.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace pagelark {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8, BadPartsAreReplacedOneEachAndValidTextIsKept) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  // A sequence cut off after a good start is one bad part: E2 82 before z gives one replacement.
  // No character starts with E0 80, so in E0 80 AF each byte is replaced by itself.
  const Case cases[] = {
      {"plain text", "Gids — Amsterdam 🚲", "Gids — Amsterdam 🚲"},
      {"a stray continuation byte", "a\x80z", "a" + kReplacement + "z"},
      {"a lone lead byte at the end", "ab\xC3", "ab" + kReplacement},
      {"a cut-off three byte sequence", "\xE2\x82z", kReplacement + "z"},
      {"an overlong slash", "\xC0\xAF", kReplacement + kReplacement},
      {"an overlong three byte form", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
      {"a surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"bytes that are never UTF-8", "\xFE\xFF", kReplacement + kReplacement},
      {"a NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(validUtf8(c.in), c.out);
    EXPECT_TRUE(isValidUtf8(validUtf8(c.in)));
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
  }
}

TEST(Utf8, APrefixEndsOnACharacterBoundary) {
  const std::string text = "aé🚲";  // 1 + 2 + 4 bytes
  EXPECT_EQ(utf8Prefix(text, 100), text);
  EXPECT_EQ(utf8Prefix(text, 7), text);
  // The bicycle takes bytes 3 to 6, so a limit of 6 would split it and the prefix falls back to 3
  // bytes.
  EXPECT_EQ(utf8Prefix(text, 6), "aé");
  EXPECT_EQ(utf8Prefix(text, 3), "aé");
  EXPECT_EQ(utf8Prefix(text, 2), "a");
  EXPECT_EQ(utf8Prefix(text, 0), "");
}

}  // namespace
}  // namespace pagelark
