#include "manual_event_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pagelark::testing {

// Posts may come from any thread; they are kept until the test's thread
// runs them.
class ManualEventLoop::Poster final : public MainThreadPoster {
 public:
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }

  std::deque<Task> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(tasks_, {});
  }

  // Waits until a task is posted; false after `guard` without one.
  bool wait(std::chrono::seconds guard) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, guard, [this] { return !tasks_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
};

// The work waiting for the test to run it; handed in from the test's
// thread (the loop's tasks and the work it runs), but guarded all the same.
struct ManualEventLoop::Workers {
  std::mutex mutex;
  std::deque<Task> waiting;
};

ManualEventLoop::ManualEventLoop() : poster_(std::make_shared<Poster>()), workers_(std::make_shared<Workers>()) {}

ManualEventLoop::~ManualEventLoop() = default;

std::shared_ptr<MainThreadPoster> ManualEventLoop::poster() { return poster_; }

EventLoop::TimerId ManualEventLoop::postDelayed(Duration delay, Task task) {
  TimerId id = nextTimer_++;
  timers_.emplace(std::pair{now_ + std::max(delay, Duration(0)), id}, std::move(task));
  return id;
}

void ManualEventLoop::cancel(TimerId id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == id) {
      timers_.erase(it);
      return;
    }
  }
}

Executor ManualEventLoop::workers() {
  return [workers = std::weak_ptr<Workers>(workers_)](Task work) {
    if (std::shared_ptr<Workers> alive = workers.lock()) {
      std::lock_guard lock(alive->mutex);
      alive->waiting.push_back(std::move(work));
    }
  };
}

size_t ManualEventLoop::pendingWorkers() const {
  std::lock_guard lock(workers_->mutex);
  return workers_->waiting.size();
}

bool ManualEventLoop::runReady() {
  bool ran = false;
  for (std::deque<Task> tasks = poster_->take(); !tasks.empty(); tasks = poster_->take()) {
    for (Task& task : tasks) task();
    ran = true;
  }
  return ran;
}

bool ManualEventLoop::runOneWorker() {
  Task work;
  {
    std::lock_guard lock(workers_->mutex);
    if (workers_->waiting.empty()) return false;
    work = std::move(workers_->waiting.front());
    workers_->waiting.pop_front();
  }
  work();
  return true;
}

bool ManualEventLoop::runWorkers() {
  bool ran = false;
  while (runOneWorker()) ran = true;
  return ran;
}

void ManualEventLoop::settle() {
  while (runReady() || runWorkers()) {}
}

bool ManualEventLoop::fireNextTimerBy(Duration limit) {
  if (timers_.empty() || timers_.begin()->first.first > limit) return false;
  auto first = timers_.begin();
  now_ = std::max(now_, first->first.first);
  Task task = std::move(first->second);
  timers_.erase(first);
  task();
  settle();
  return true;
}

void ManualEventLoop::advance(Duration delay) {
  const Duration end = now_ + delay;
  settle();
  while (fireNextTimerBy(end)) {}
  now_ = end;
}

bool ManualEventLoop::runUntil(const std::function<bool()>& done, bool passTime) {
  constexpr std::chrono::seconds kHangGuard{60};
  for (;;) {
    // The loop's own tasks come first, and each worker's task only when
    // they are done and `done` still does not hold: what a test checks
    // while work waits on a worker, it sees.
    runReady();
    if (done()) return true;
    if (runOneWorker()) continue;
    if (passTime && fireNextTimerBy(Duration::max())) continue;
    if (!poster_->wait(kHangGuard)) {
      ADD_FAILURE() << "nothing was posted to the loop for " << kHangGuard.count() << " s";
      return false;
    }
  }
}

}  // namespace pagelark::testing
