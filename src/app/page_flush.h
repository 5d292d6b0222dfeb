#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "app/dispatcher.h"
#include "app/page_events.h"
#include "base/lifetime.h"
#include "ports/event_loop.h"

namespace pagelark {

// Gets the page's unsaved state into the store before the app ends: the
// page saves after a pause, so whatever ends the app (a quit from the page,
// the menu or a key, a signal, the end of the session) first sends
// "doc:flush"; the page saves what it holds and answers "doc:flushed". Main
// loop only.
class PageFlush {
 public:
  // How long a page that does not answer is waited for.
  static constexpr std::chrono::milliseconds maxWait{2000};

  PageFlush(EventLoop& loop, PageEvents& events) : loop_(loop), events_(events) {}
  ~PageFlush();
  PageFlush(const PageFlush&) = delete;
  PageFlush& operator=(const PageFlush&) = delete;

  // Registers "doc:flushed".
  void registerWith(Dispatcher& dispatcher);

  // Asks the page to save what it holds and runs `then` once it has, or
  // after maxWait; at once (still on the main loop, later) when no page is
  // listening. Requests made while one waits share its answer.
  void request(std::function<void()> then);

 private:
  void finish();

  EventLoop& loop_;
  PageEvents& events_;
  std::vector<std::function<void()>> waiting_;
  std::optional<EventLoop::TimerId> timer_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
