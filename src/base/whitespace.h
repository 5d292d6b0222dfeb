#pragma once

#include <string>
#include <string_view>

namespace pagelark {

// `text` without the white space and line breaks at both ends: the ASCII
// ones (tab, line feed, vertical tab, form feed, carriage return, space),
// next line (U+0085) and every Unicode space, line and paragraph separator
// (U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000). Text that is not valid UTF-8 is trimmed only of ASCII ones
// where the bytes around them do not decode.
std::string_view trimWhitespace(std::string_view text);

// True for the white space and line breaks trimWhitespace removes.
bool isWhitespace(char32_t c);

// `text` with every run of that white space folded into one space and
// none at either end. Bytes that do not decode are kept as they are.
std::string collapseWhitespace(std::string_view text);

}  // namespace pagelark
