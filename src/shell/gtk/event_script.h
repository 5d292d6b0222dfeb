#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace pagelark::gtkshell {

// The script that hands an event to the page: it calls
// window.__pagelarkEvent with the name and payload of the compact JSON text
// {"name":...,"payload":...}, written out twice so that the page never
// parses text. Nothing when the payload cannot be serialised.
std::optional<std::string> eventScript(std::string_view name, const Json& payload);

}  // namespace pagelark::gtkshell
