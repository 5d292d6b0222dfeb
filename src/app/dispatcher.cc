#include "app/dispatcher.h"

#include <exception>

#include "app/bridge.h"

namespace pagelark {

void Dispatcher::add(std::string_view method, Handler handler) {
  methods_.push_back(Entry{std::string(method), std::move(handler)});
}

void Dispatcher::receive(Json body, Reply reply) {
  // Copying or printing a value recurses once per level, so a body nested
  // deeper than any request of ours is turned away before anything copies it.
  if (nestedDeeperThan(body, bridge::maxNesting)) {
    reply.reject(std::string(bridge::invalidRequest));
    return;
  }
  std::optional<bridge::Request> request = bridge::parseRequest(std::move(body));
  if (!request) {
    reply.reject(std::string(bridge::invalidRequest));
    return;
  }
  loop_.post(
      lifetime_.guard([this, request = std::move(*request), reply]() { handle(request.method, request.args, reply); }));
}

void Dispatcher::handle(const std::string& method, const Json& args, Reply reply) const {
  for (const Entry& entry : methods_) {
    if (entry.name != method) continue;
    try {
      entry.handler(args, reply);
    } catch (const std::exception&) {
      reply.fail(fileError(FileError::writeUnknown));
    }
    return;
  }
  reply.fail(fileError(FileError::unsupported));
}

}  // namespace pagelark
