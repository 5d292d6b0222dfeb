#include "base/url.h"

namespace pagelark {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unreserved, reserved and "%" characters of RFC 3986.
bool isURLCharacter(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case '%':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<ParsedURL> parseURL(std::string_view text) {
  size_t colon = text.find(':');
  // Empty text has no colon, so it returns here before text[0] is read.
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!isURLCharacter(c)) return std::nullopt;
    // Both digits must lie inside the text: in "a:%4" the "%" is at 2 and 2 + 2 reaches the size,
    // 4, so it is refused before text[4] is read.
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
      return std::nullopt;
    }
  }
  std::string_view rest = text.substr(colon + 1);
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos && rest.find('#', hash + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  // Square brackets may only enclose an IP literal host in the authority.
  std::string_view authority;
  size_t afterAuthority = 0;
  if (rest.starts_with("//")) {
    size_t end = rest.find_first_of("/?#", 2);
    if (end == std::string_view::npos) end = rest.size();
    authority = rest.substr(2, end - 2);
    afterAuthority = end;
  }
  // Without "//" afterAuthority is still 0, so the whole rest is searched and "a:[b]" is refused.
  if (rest.substr(afterAuthority).find_first_of("[]") != std::string_view::npos) return std::nullopt;
  if (size_t open = authority.find('['); open != std::string_view::npos) {
    size_t close = authority.find(']', open);
    // At most one pair, opening first: "[a][b]" fails on the second pair, "a]b[c]" on the early
    // "]".
    if (close == std::string_view::npos || authority.find_first_of("[]", close + 1) != std::string_view::npos ||
        authority.find(']') < open) {
      return std::nullopt;
    }
  } else if (authority.find(']') != std::string_view::npos) {
    return std::nullopt;
  }
  return ParsedURL{std::string(text.substr(0, colon)), std::string(text)};
}

bool isWebURL(std::string_view text) {
  std::optional<ParsedURL> url = parseURL(text);
  return url && (url->scheme == "http" || url->scheme == "https");
}

}  // namespace pagelark
