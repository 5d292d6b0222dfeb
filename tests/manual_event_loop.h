#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "ports/event_loop.h"

namespace pagelark::testing {

// An event loop for tests that the test drives by hand. Its clock is
// virtual: it stands still until the test moves it, and timers fire only
// when it passes them. Work handed to runOnWorker or the workers' executor
// (the search service's and the text recognition's serial queues, an
// export's pictures) waits until the test runs the workers, and then runs
// on the test's own thread, one task after the other. Posts may still come
// from other threads (a process's reader); the loop takes those at any
// time and can wait for them.
//
// So an app test sees every interleaving it sets up, the same on a busy
// machine as on an idle one, and never waits for time to pass.
class ManualEventLoop final : public EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  ManualEventLoop();
  ~ManualEventLoop() override;

  TimerId postDelayed(Duration delay, Task task) override;
  void cancel(TimerId id) override;
  std::shared_ptr<MainThreadPoster> poster() override;
  Executor workers() override;

  // The virtual time since the loop was made.
  Duration now() const { return now_; }

  // Runs every task posted so far and those they post in turn. Returns
  // whether any ran.
  bool runReady();
  // Runs the work waiting for a worker (and the work that work hands on),
  // each after the other, on this thread. Returns whether any ran.
  bool runWorkers();
  // Runs posted tasks and workers until neither has anything left, with the
  // clock standing still.
  void settle();
  // Moves the clock by `delay`, firing every timer it passes at its own
  // time, each followed by settle().
  void advance(Duration delay);
  // Runs posted tasks and, while `done` does not hold, one worker's task at
  // a time; with nothing left, waits for a post from another thread. Fails the test when none comes within a generous
  // guard (that guard only keeps a broken test from hanging; no result depends on it). With `passTime`, the clock also
  // moves on to the next timer whenever nothing else is left to do.
  bool runUntil(const std::function<bool()>& done, bool passTime = false);

  size_t pendingWorkers() const;
  size_t pendingTimers() const { return timers_.size(); }

 private:
  class Poster;
  struct Workers;
  bool runOneWorker();
  bool fireNextTimerBy(Duration limit);

  std::shared_ptr<Poster> poster_;
  std::shared_ptr<Workers> workers_;
  // Due time and sequence number: timers due at the same time fire in the
  // order they were set.
  std::map<std::pair<Duration, TimerId>, Task> timers_;
  Duration now_{0};
  TimerId nextTimer_ = 1;
};

}  // namespace pagelark::testing
