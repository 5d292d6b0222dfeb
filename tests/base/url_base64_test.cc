/*
 * Tests which texts parse as URLs, which of those count as web addresses, and that Base64 is
 * accepted only in its padded standard form. parseURL judges syntax and keeps the text as written;
 * isWebURL is narrower and wants http or https in lowercase.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/url.h"

namespace pagelark {
namespace {

TEST(URL, OnlyHttpAndHttpsAsWrittenAreWebAddresses) {
  // The two answers are separate: about:blank parses but is not web. No row is web without
  // parsing.
  struct Case {
    const char* text;
    bool parses;
    bool web;
  } cases[] = {
      {"https://example.com/a?b=c#d", true, true},
      {"http://example.com", true, true},
      {"http:relative", true, true},
      {"https://[::1]:8080/x", true, true},
      {"https://host/%E2%82%AC", true, true},
      {"HTTPS://example.com", true, false},
      {"Http://example.com", true, false},
      {"ftp://example.com/file", true, false},
      {"mailto:me@example.com", true, false},
      {"file:///etc/passwd", true, false},
      {"about:blank", true, false},
      {"javascript:alert(1)", true, false},
      {"", false, false},
      {"example.com/page", false, false},
      {"://x", false, false},
      {"1http://x", false, false},
      {"https://exa mple.com", false, false},
      {"https://example.com/\n", false, false},
      {"https://example.com/<script>", false, false},
      {"https://example.com/\"", false, false},
      {"https://example.com/é", false, false},
      {"https://example.com/%zz", false, false},
      {"https://example.com/%2", false, false},
      {"https://example.com/#a#b", false, false},
      {"https://example.com/[x]", false, false},
      {"https://example.com/a\\b", false, false},
      {"https://example.com/{x}", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseURL(c.text).has_value(), c.parses) << c.text;
    EXPECT_EQ(isWebURL(c.text), c.web) << c.text;
  }
  // The scheme keeps its capitals, so code that compares it must not expect lowercase.
  EXPECT_EQ(parseURL("HTTPS://x")->scheme, "HTTPS");
  EXPECT_EQ(parseURL("https://x/y?z")->text, "https://x/y?z");
}

TEST(Base64, EncodesWithPadding) {
  struct Case {
    // A std::string can hold a NUL: the last row's three bytes ff fe 00 fill four characters,
    // //4A, without padding.
    std::string bytes, text;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const Case& c : cases) {
    EXPECT_EQ(base64::encode(c.bytes), c.text);
    EXPECT_EQ(base64::decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, DecodesOnlyStrictStandardText) {
  // Refused are missing or misplaced padding, whitespace, a data: prefix, the URL-safe - and _,
  // and text after the padding. Z=== carries only 6 bits, less than a byte.
  for (const char* text : {"Zg", "Zg=", "Zm9v\n", "Zm 9v", " Zm9v", "data:image/png;base64,Zm9v",
                           "Zm9v-_==", "Z===", "=Zg=", "Zg==Zg==", "Zm=v", "Zm9v\r\nYg=="}) {
    EXPECT_FALSE(base64::decode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace pagelark
