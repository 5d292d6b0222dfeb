/*
 * Builds an FTS5 query in one pass: cap the length, clean the bytes, split at ASCII white space,
 * then quote the words. For example, say "hi becomes "say" """hi"*.
 */
#include "search/match_expression.h"

#include <vector>

#include "search/plain_text.h"

namespace pagelark::search {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::string> matchExpression(std::string_view searchText) {
  if (searchText.size() > kMaxSearchTextBytes) {
    // Cut at a character boundary; cleanText() replaces nothing then.
    size_t cut = kMaxSearchTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(searchText[cut]) & 0xC0) == 0x80) --cut;
    searchText = searchText.substr(0, cut);
  }
  // The word views below point into this string, so it must stay alive and unchanged until the
  // expression is built.
  std::string text = cleanText(searchText);
  std::vector<std::string_view> words;
  std::string_view rest = text;
  while (!rest.empty() && words.size() < kMaxSearchWords) {
    size_t start = 0;
    while (start < rest.size() && isSpace(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && !isSpace(rest[end])) ++end;
    if (end > start) words.push_back(rest.substr(start, end - start));
    rest.remove_prefix(end);
  }
  if (words.empty()) return std::nullopt;
  std::string expression;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) expression += ' ';
    expression += '"';
    for (char c : words[i]) {
      if (c == '"') expression += '"';
      expression += c;
    }
    expression += '"';
  }
  // FTS5 reads a star after the closing quote as a prefix match on that phrase; the early return
  // above ensures there is one.
  expression += '*';
  return expression;
}

}  // namespace pagelark::search
