#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pagelark {

// `text` as valid UTF-8: every byte sequence that does not decode (a stray
// continuation byte, a cut-off or overlong sequence, a surrogate, a value
// beyond U+10FFFF) is replaced by U+FFFD, one for each maximal part that
// does not decode, as Unicode recommends. Valid text comes back unchanged.
// Text from outside (another program, the browser, a file name) passes
// here before it is put in a JSON value, which only takes UTF-8.
std::string validUtf8(std::string_view text);

// True when `text` is valid UTF-8 as above.
bool isValidUtf8(std::string_view text);

// The longest start of valid UTF-8 `text` that takes at most `maxBytes`
// bytes and ends on a character boundary.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace pagelark
