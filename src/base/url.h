#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pagelark {

// An absolute URL as written: its scheme exactly as it appears (no case
// folding) and its whole text.
struct ParsedURL {
  std::string scheme;
  std::string text;
};

// Parses `text` as an absolute URL (a scheme, ":" and the rest). It does
// not parse when it holds characters a URL cannot hold (spaces, control
// characters, non-ASCII, quotes, angle brackets, braces, "|", "\", "^",
// "`"), a "%" not followed by two hexadecimal digits, more than one "#",
// or square brackets outside the host.
std::optional<ParsedURL> parseURL(std::string_view text);

// True when `text` parses and its scheme is exactly "http" or "https".
bool isWebURL(std::string_view text);

}  // namespace pagelark
