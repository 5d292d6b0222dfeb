#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pagelark::search {

// The longest search text taken into account, in bytes; the rest is ignored.
inline constexpr size_t kMaxSearchTextBytes = 500;
// The most words of a search text taken into account.
inline constexpr size_t kMaxSearchWords = 16;

// The full-text query for what a user typed into the search field. Each
// word (text between white space) becomes one quoted phrase with its quotes
// doubled, so nothing the user types is ever read as query syntax (column
// filters, NEAR, AND/OR/NOT, *, ^, parentheses); a chapter must contain
// every word, and the last word also matches as the start of a longer word,
// so results appear while the user is still typing it. Nothing when the
// text holds no word.
std::optional<std::string> matchExpression(std::string_view searchText);

}  // namespace pagelark::search
