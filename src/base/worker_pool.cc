#include "base/worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pagelark {
namespace {

// Whether this pool thread lowered its priority.
thread_local bool tLowered = false;

}  // namespace

struct WorkerPool::Shared : std::enable_shared_from_this<Shared> {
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

void WorkerPool::run(Task task) { submit(shared_, std::move(task)); }

Executor WorkerPool::executor() const {
  return [pool = std::weak_ptr<Shared>(shared_)](Task task) {
    if (std::shared_ptr<Shared> shared = pool.lock()) submit(shared, std::move(task));
  };
}

void WorkerPool::submit(const std::shared_ptr<Shared>& shared, Task task) {
  bool startThread = false;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->stopping) return;
    shared->tasks.push_back(std::move(task));
    // Another thread starts while more tasks wait than threads are free
    // to take them.
    if (shared->free < shared->tasks.size() && shared->threads < shared->maxThreads) {
      ++shared->threads;
      startThread = true;
    }
  }
  if (startThread) {
    std::thread(work, shared).detach();
  } else {
    shared->changed.notify_one();
  }
}

bool WorkerPool::lowerPriorityForThisTask() {
  Shared* pool = poolOfThisThread();
  if (!pool) return false;
  if (tLowered) return true;
  // The thread leaves the pool now, while a thread it starts still gets
  // its own priority: a replacement takes over the waiting tasks, or the
  // next task starts one.
  Shared& shared = *pool;
  {
    std::lock_guard lock(shared.mutex);
    --shared.threads;
    if (!shared.stopping && shared.free < shared.tasks.size()) {
      ++shared.threads;
      std::thread(work, shared.shared_from_this()).detach();
    }
  }
  sched_param none{};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) != 0) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  }
  tLowered = true;
  return true;
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

WorkerPool::Shared*& WorkerPool::poolOfThisThread() {
  thread_local Shared* pool = nullptr;
  return pool;
}

void WorkerPool::work(std::shared_ptr<Shared> shared) {
  poolOfThisThread() = shared.get();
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
    // It left the pool when it lowered its priority.
    if (tLowered) return;
  }
  --shared->threads;
}

}  // namespace pagelark
