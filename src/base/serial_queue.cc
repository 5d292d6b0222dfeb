#include "base/serial_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace pagelark {

struct SerialQueue::Shared {
  Executor executor;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<Task> tasks;
  // A turn (runNext) is with the executor or running: a task posted now
  // waits for the turn after it instead of getting one of its own.
  bool turnGiven = false;
  bool running = false;
  bool closed = false;

  // Gives the executor the next turn. Called with the mutex held, so that
  // no turn is handed on once close() has returned and the executor's owner
  // may be gone; an executor never runs the task before returning.
  void giveTurn(const std::shared_ptr<Shared>& self) {
    turnGiven = true;
    executor([self] { runNext(self); });
  }
};

SerialQueue::SerialQueue(Executor executor) : shared_(std::make_shared<Shared>()) {
  shared_->executor = std::move(executor);
}

SerialQueue::~SerialQueue() { (void)close(std::chrono::milliseconds(0)); }

void SerialQueue::post(Task task) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->closed) return;
  shared_->tasks.push_back(std::move(task));
  if (!shared_->turnGiven) shared_->giveTurn(shared_);
}

void SerialQueue::close() {
  std::deque<Task> dropped;  // after the lock: their captures may post here
  std::unique_lock lock(shared_->mutex);
  shared_->closed = true;
  dropped.swap(shared_->tasks);
  shared_->idle.wait(lock, [this] { return !shared_->running; });
}

bool SerialQueue::close(std::chrono::milliseconds wait) {
  std::deque<Task> dropped;
  std::unique_lock lock(shared_->mutex);
  shared_->closed = true;
  dropped.swap(shared_->tasks);
  return shared_->idle.wait_for(lock, wait, [this] { return !shared_->running; });
}

// One task per turn: the pool's other work gets its threads between two
// tasks, however long the queue is.
void SerialQueue::runNext(const std::shared_ptr<Shared>& shared) {
  Task task;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->closed || shared->tasks.empty()) {
      shared->turnGiven = false;
      return;
    }
    task = std::move(shared->tasks.front());
    shared->tasks.pop_front();
    shared->running = true;
  }
  task();
  // Its captures go before the queue is idle: an owner waiting in close()
  // may free what they point to as soon as it is.
  task = nullptr;
  std::lock_guard lock(shared->mutex);
  shared->running = false;
  shared->idle.notify_all();
  if (!shared->closed && !shared->tasks.empty()) {
    shared->giveTurn(shared);
  } else {
    shared->turnGiven = false;
  }
}

}  // namespace pagelark
