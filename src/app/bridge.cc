/*
 * Checks the shape of messages from the page, so that a caller gets a method name with an argument
 * array, or nothing.
 */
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

const std::string* textArgument(const Json& args, std::size_t index) {
  if (!args.is_array() || args.size() <= index || !args[index].is_string()) return nullptr;
  // Points into `args` without a copy, so it is valid only while that array lives unchanged.
  return &args[index].get_ref<const std::string&>();
}

}  // namespace pagelark::bridge
