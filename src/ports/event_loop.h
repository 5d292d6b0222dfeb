#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "base/executor.h"

namespace pagelark {

// Hands tasks to the main loop from any thread.
class MainThreadPoster {
 public:
  virtual ~MainThreadPoster() = default;
  virtual void post(std::function<void()> task) = 0;
};

// The main loop that owns the store and every member of the app, with the
// primitives the rest of the program builds on. Everything but `post`,
// `runOnWorker` and the handles they use is called on the main loop.
class EventLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = unsigned;

  virtual ~EventLoop() = default;

  // Runs `task` on the main loop soon, after the current task. Any thread.
  void post(Task task) { poster()->post(std::move(task)); }

  // Runs `task` on the main loop after `delay`. The id cancels it.
  virtual TimerId postDelayed(std::chrono::milliseconds delay, Task task) = 0;
  virtual void cancel(TimerId id) = 0;

  // Runs `work` on a worker thread: one of a bounded pool, so it may wait
  // for a free one. The work must not touch main-loop state; it hands
  // results back through the poster. Any thread.
  void runOnWorker(Task work) { workers()(std::move(work)); }

  // A handle that stays valid on worker threads even while the loop shuts
  // down.
  virtual std::shared_ptr<MainThreadPoster> poster() = 0;
  // The same for the workers: what lower layers are given to run work on
  // (serial queues, an export's pictures). Work handed to it once the loop
  // is gone is dropped.
  virtual Executor workers() = 0;

  // Runs `work` on a worker and `done` with its result on the main loop.
  template <class T>
  void background(std::function<T()> work, std::function<void(T)> done) {
    runOnWorker([poster = poster(), work = std::move(work), done = std::move(done)]() mutable {
      auto result = std::make_shared<T>(work());
      poster->post([done = std::move(done), result]() mutable { done(std::move(*result)); });
    });
  }
};

}  // namespace pagelark
