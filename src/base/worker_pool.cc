#include "base/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pagelark {

struct WorkerPool::Shared {
  std::size_t maxThreads;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<Task> tasks;
  std::size_t threads = 0;
  std::size_t free = 0;
  bool stopping = false;
};

WorkerPool::WorkerPool(std::size_t maxThreads) : shared_(std::make_shared<Shared>()) {
  shared_->maxThreads = maxThreads == 0 ? 1 : maxThreads;
}

WorkerPool::~WorkerPool() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    dropped.swap(shared_->tasks);
  }
  shared_->changed.notify_all();
  // The dropped tasks' captures go here, on the owner's thread.
}

void WorkerPool::run(Task task) {
  bool startThread = false;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->tasks.push_back(std::move(task));
    // Another thread starts while more tasks wait than threads are free
    // to take them.
    if (shared_->free < shared_->tasks.size() && shared_->threads < shared_->maxThreads) {
      ++shared_->threads;
      startThread = true;
    }
  }
  if (startThread) {
    std::thread(work, shared_).detach();
  } else {
    shared_->changed.notify_one();
  }
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

void WorkerPool::work(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    ++shared->free;
    shared->changed.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
    --shared->free;
    if (shared->stopping) break;
    Task task = std::move(shared->tasks.front());
    shared->tasks.pop_front();
    lock.unlock();
    task();
    // The task's captures go before the next wait, not with the next task.
    task = nullptr;
    lock.lock();
  }
  --shared->threads;
}

}  // namespace pagelark
