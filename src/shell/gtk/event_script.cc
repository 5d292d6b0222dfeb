/*
 * Serialises one event and wraps it in a JavaScript call.
 */
#include "shell/gtk/event_script.h"

namespace pagelark::gtkshell {

std::optional<std::string> eventScript(std::string_view name, const Json& payload) {
  Json event = Json::object();
  event["name"] = name;
  event["payload"] = payload;
  std::optional<std::string> json = dumpJson(event);
  if (!json) return std::nullopt;
  std::string script;
  // Room for both copies of the JSON and the 39 characters of fixed script around them.
  script.reserve(json->size() * 2 + 48);
  script.append("window.__pagelarkEvent(").append(*json).append(".name, ");
  script.append(*json).append(".payload)");
  return script;
}

}  // namespace pagelark::gtkshell
