#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "base/executor.h"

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
  // Hands tasks to this pool from any thread; once the pool is gone, they
  // are dropped.
  Executor executor() const;

  // Lowers the calling thread to the lowest priority the system gives
  // (SCHED_IDLE, else nice 19) for the rest of the task it runs, so that
  // the task only uses time nothing else wants; threads the task starts
  // inherit it. Without privileges a thread cannot raise its priority
  // again, so a pool thread ends after such a task and the pool starts a
  // fresh one in its place. Does nothing on a thread that is not a pool's
  // (a test running work on its own thread) and says whether it lowered.
  static bool lowerPriorityForThisTask();

  // The pool's threads now (one that lowered its priority has left it);
  // never more than maxThreads.
  std::size_t threads() const;

 private:
  struct Shared;
  static void submit(const std::shared_ptr<Shared>& shared, Task task);
  static void work(std::shared_ptr<Shared> shared);
  // The pool of the calling thread; null on a thread that is not a pool's.
  static Shared*& poolOfThisThread();

  std::shared_ptr<Shared> shared_;
};

}  // namespace pagelark
