#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace pagelark {

// A bounded set of threads that run tasks in the order they were given. A
// thread starts when a task waits and no thread is free, up to
// `maxThreads`; beyond that, tasks wait their turn. A thread stays for the
// next task.
//
// Destroying the pool drops the tasks that have not started and does not
// wait for running ones: a download or a transcription may take minutes,
// and quitting must not. A running task keeps what it captured and its
// thread ends after it; tasks hand their results to the main loop through
// a poster that outlives the loop (see MainThreadPoster).
class WorkerPool {
 public:
  using Task = std::function<void()>;

  explicit WorkerPool(std::size_t maxThreads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void run(Task task);

  // Threads started so far and alive; never more than maxThreads.
  std::size_t threads() const;

 private:
  struct Shared;
  static void work(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace pagelark
