#include "base/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "base/worker_pool.h"

namespace pagelark {
namespace {

using namespace std::chrono_literals;

// Workers the test runs by hand, one handed-in task at a time.
struct HandRunWorkers {
  std::deque<std::function<void()>> waiting;

  Executor executor() {
    return [this](std::function<void()> task) { waiting.push_back(std::move(task)); };
  }

  void runOne() {
    std::function<void()> task = std::move(waiting.front());
    waiting.pop_front();
    task();
  }
};

// A task that holds its thread until the test lets it go. The waits only
// keep a broken queue from hanging the test.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;

  std::function<void()> task() {
    return [this] {
      std::unique_lock lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
    };
  }

  bool waitUntilEntered() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [this] { return entered; });
  }

  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// However many tasks wait, the queue asks the workers for one turn at a
// time, so work handed to them meanwhile runs between two of its tasks; a
// task may post more, which then runs after those already waiting.
TEST(SerialQueue, TakesOneTurnOfTheWorkersPerTaskInOrder) {
  HandRunWorkers workers;
  SerialQueue queue(workers.executor());
  std::vector<std::string> ran;
  queue.post([&] {
    ran.push_back("first");
    queue.post([&] { ran.push_back("posted by first"); });
  });
  queue.post([&] { ran.push_back("second"); });
  ASSERT_EQ(workers.waiting.size(), 1u);
  workers.executor()([&] { ran.push_back("other work"); });
  workers.runOne();
  ASSERT_EQ(workers.waiting.size(), 2u);
  while (!workers.waiting.empty()) workers.runOne();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "other work", "second", "posted by first"}));
}

// On a pool of several threads the tasks still run one at a time, in
// order, each seeing what the one before it did.
TEST(SerialQueue, RunsOneTaskAtATimeOnAPool) {
  WorkerPool pool(4);
  SerialQueue queue(pool.executor());
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> order;  // unguarded: only the queue's tasks touch it
  std::promise<void> done;
  for (int i = 0; i < 200; ++i) {
    queue.post([&, i] {
      if (++running > 1) overlapped = true;
      order.push_back(i);
      --running;
      if (i == 199) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[size_t(i)], i);
}

// Going away drops the waiting tasks at once and does not wait for the
// running one, which ends on its own with nothing after it.
TEST(SerialQueue, GoingAwayDropsWaitingTasksWithoutWaitingForTheRunningOne) {
  WorkerPool pool(1);
  Gate gate;
  auto held = std::make_shared<int>(0);
  auto queue = std::make_unique<SerialQueue>(pool.executor());
  queue->post(gate.task());
  queue->post([held] { ++*held; });
  ASSERT_TRUE(gate.waitUntilEntered());
  queue.reset();
  EXPECT_EQ(held.use_count(), 1) << "the waiting task and its captures are gone";
  gate.release();
  // The pool's one thread takes this task once the held one is done.
  std::promise<void> after;
  pool.run([&] { after.set_value(); });
  ASSERT_EQ(after.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(*held, 0);
}

// close() is for owners whose tasks use their members: it waits for the
// running task, whose captures are gone once it returns; with a limit it
// says whether the task came back in time.
TEST(SerialQueue, CloseWaitsForTheRunningTask) {
  WorkerPool pool(1);
  Gate gate;
  auto captured = std::make_shared<int>(0);
  SerialQueue queue(pool.executor());
  queue.post([task = gate.task(), captured] { task(); });
  queue.post([captured] { ++*captured; });
  ASSERT_TRUE(gate.waitUntilEntered());
  EXPECT_FALSE(queue.close(10ms)) << "the held task still runs";
  gate.release();
  queue.close();
  EXPECT_EQ(captured.use_count(), 1);
  EXPECT_EQ(*captured, 0) << "nothing runs after close";
  queue.post([captured] { ++*captured; });
  EXPECT_EQ(captured.use_count(), 1) << "a task posted after close is dropped";
}

}  // namespace
}  // namespace pagelark
