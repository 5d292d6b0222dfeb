#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pagelark::base64 {

// Standard Base64 (RFC 4648 alphabet) with "=" padding and no line breaks.
std::string encode(std::string_view bytes);

// Decodes standard Base64 strictly: only the 64 letters of the alphabet,
// a length that is a multiple of four, and "=" only as the one or two last
// characters. Anything else (white space, line breaks, a "data:" prefix,
// the URL-safe alphabet) gives nothing.
std::optional<std::string> decode(std::string_view text);

}  // namespace pagelark::base64
