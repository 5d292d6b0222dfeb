#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/executor.h"

namespace pagelark {

// Runs tasks one at a time and in the order they were posted, each on
// whatever thread the executor gives it (a free thread of the worker pool).
// So state that must only be used by one thread at a time (an SQLite
// connection, the text recognition engine) needs no thread of its own, and
// a long backlog holds at most one of the pool's threads: between two
// tasks the thread goes back to the pool and the next task waits its turn
// behind whatever else was handed to it meanwhile. Each task sees what the
// ones before it did.
//
// Destroying the queue drops the tasks that have not started and does not
// wait for a running one; an owner whose tasks use its members calls close()
// first.
class SerialQueue {
 public:
  using Task = std::function<void()>;

  explicit SerialQueue(Executor executor);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Queues `task` behind every task posted before it. Any thread, a task
  // of this queue included; after close() the task is dropped.
  void post(Task task);

  // Drops the tasks that have not started, starts no more, and waits for the
  // running one, if any, to return. Not from a task of this queue.
  void close();
  // The same, waiting at most `wait`: false when a task still runs then
  // (it ends on its own; nothing follows it).
  bool close(std::chrono::milliseconds wait);

 private:
  struct Shared;
  static void runNext(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace pagelark
