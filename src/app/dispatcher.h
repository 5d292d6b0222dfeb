#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/reply.h"
#include "base/json.h"
#include "base/lifetime.h"
#include "ports/event_loop.h"

namespace pagelark {

// Routes the page's bridge requests to the methods the command families
// registered. Lives on the main loop.
class Dispatcher {
 public:
  using Handler = std::function<void(const Json& args, const Reply& reply)>;

  explicit Dispatcher(EventLoop& loop) : loop_(loop) {}
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Makes `method` callable from the page. A name is registered once.
  void add(std::string_view method, Handler handler);
  // The same for a member function of `owner`, which outlives the dispatcher.
  template <class Owner>
  void add(std::string_view method, Owner* owner, void (Owner::*handler)(const Json&, const Reply&)) {
    add(method, [owner, handler](const Json& args, const Reply& reply) { (owner->*handler)(args, reply); });
  }

  // A message from the page: validated now, handled in a task of its own on
  // the main loop, answered exactly once through `reply`.
  void receive(Json body, Reply reply);

  // Runs one method. Unknown methods fail with the unsupported-feature
  // error; a method's exception never escapes as anything but an error text.
  void handle(const std::string& method, const Json& args, Reply reply) const;

 private:
  struct Entry {
    std::string name;
    Handler handler;
  };
  EventLoop& loop_;
  std::vector<Entry> methods_;
  Lifetime lifetime_;  // last: posted requests die before the table
};

}  // namespace pagelark
