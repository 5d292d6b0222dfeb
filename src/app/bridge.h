#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace pagelark::bridge {

// The name of the message channel the page posts to.
inline constexpr std::string_view channelName = "pagelark";
// The reply to a message that is not a request.
inline constexpr std::string_view invalidRequest = "Invalid request";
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

// The script that calls window.__pagelarkEvent with the name and payload of
// the compact JSON text `eventJson` ({"name":...,"payload":...}).
std::string eventScript(std::string_view eventJson);

// The compact JSON text of an event, or nothing when the payload cannot be
// serialised.
std::optional<std::string> eventJson(std::string_view name, const Json& payload);

}  // namespace pagelark::bridge
