#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace pagelark::bridge {

// The name of the message channel the page posts to.
inline constexpr std::string_view channelName = "pagelark";
// The reply to a message that is not a request.
inline constexpr std::string_view invalidRequest = "Invalid request";
// The deepest nesting of arrays and objects a message body may have; the
// page's deepest request (an export payload) needs five levels.
inline constexpr std::size_t maxNesting = 64;
// The version reported when the build has none.
inline constexpr std::string_view fallbackVersion = "0.5.0-native-preview";

struct Request {
  std::string method;
  Json args;  // always an array
};

// A request from a message body: an object with a string "method"; "args"
// is used when it is an array and is empty otherwise. Nothing when the body
// is not a request.
std::optional<Request> parseRequest(Json body);

// Argument `index` of a request when it is text; nothing when it is missing
// or of another kind.
const std::string* textArgument(const Json& args, std::size_t index);

}  // namespace pagelark::bridge
