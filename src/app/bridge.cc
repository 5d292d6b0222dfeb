#include "app/bridge.h"

namespace pagelark::bridge {

std::optional<Request> parseRequest(Json body) {
  if (!body.is_object()) return std::nullopt;
  auto method = body.find("method");
  if (method == body.end() || !method->is_string()) return std::nullopt;
  Request request{method->get<std::string>(), Json::array()};
  auto args = body.find("args");
  if (args != body.end() && args->is_array()) request.args = std::move(*args);
  return request;
}

std::string eventScript(std::string_view json) {
  std::string script;
  script.reserve(json.size() * 2 + 48);
  script.append("window.__pagelarkEvent(").append(json).append(".name, ");
  script.append(json).append(".payload)");
  return script;
}

std::optional<std::string> eventJson(std::string_view name, const Json& payload) {
  Json event = Json::object();
  event["name"] = name;
  event["payload"] = payload;
  return dumpJson(event);
}

}  // namespace pagelark::bridge
