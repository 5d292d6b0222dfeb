/*
 * Collects callbacks and runs them all in finish, whether the page answered, the wait ran out or
 * no page was listening.
 */
#include "app/page_flush.h"

namespace pagelark {

PageFlush::~PageFlush() {
  if (timer_) loop_.cancel(*timer_);
}

void PageFlush::registerWith(Dispatcher& dispatcher) {
  dispatcher.add("doc:flushed", [this](const Json&, const Reply& reply) {
    reply.resolve(true);
    finish();
  });
}

void PageFlush::request(std::function<void()> then) {
  waiting_.push_back(std::move(then));
  if (!events_.ready()) {
    // Nothing unsaved can be in a page that is not there.
    loop_.post(lifetime_.guard([this] { finish(); }));
    return;
  }
  // A running timer means "doc:flush" is already out, so this callback just joins the list.
  if (timer_) return;
  timer_ = loop_.postDelayed(maxWait, lifetime_.guard([this] {
    timer_.reset();
    finish();
  }));
  events_.emit("doc:flush", Json::object());
}

void PageFlush::finish() {
  if (timer_) {
    loop_.cancel(*timer_);
    timer_.reset();
  }
  // Taken out first, so a callback that calls request again starts a new round.
  std::vector<std::function<void()>> waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& then : waiting) then();
}

}  // namespace pagelark
