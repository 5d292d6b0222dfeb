#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace pagelark {
namespace {

// Tasks that hold their thread until the test lets them go, and say how
// many ran at once. The waits only keep a broken pool from hanging.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int running = 0;
  int mostAtOnce = 0;
  int finished = 0;
  std::set<std::thread::id> threads;

  WorkerPool::Task task() {
    return [this] {
      std::unique_lock lock(mutex);
      threads.insert(std::this_thread::get_id());
      mostAtOnce = std::max(mostAtOnce, ++running);
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
      --running;
      ++finished;
      changed.notify_all();
    };
  }

  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), done);
  }

  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(WorkerPool, RunsEveryTaskWithNoMoreThreadsThanItsBound) {
  Gate gate;
  WorkerPool pool(3);
  for (int i = 0; i < 10; ++i) pool.run(gate.task());
  ASSERT_TRUE(gate.waitFor([&] { return gate.running == 3; }));
  EXPECT_EQ(gate.finished, 0);
  EXPECT_EQ(pool.threads(), 3u);
  gate.release();
  ASSERT_TRUE(gate.waitFor([&] { return gate.finished == 10; }));
  EXPECT_EQ(gate.mostAtOnce, 3);
  EXPECT_EQ(gate.threads.size(), 3u) << "threads are used again";
}

TEST(WorkerPool, GoingAwayDropsWaitingTasksAndLeavesRunningOnesToEnd) {
  Gate gate;
  auto dropped = std::make_shared<int>(0);
  {
    WorkerPool pool(1);
    pool.run(gate.task());
    ASSERT_TRUE(gate.waitFor([&] { return gate.running == 1; }));
    pool.run([dropped] { ++*dropped; });
  }
  // The waiting task and what it held are gone with the pool; the running
  // one still ends, on its own thread.
  EXPECT_EQ(dropped.use_count(), 1);
  gate.release();
  ASSERT_TRUE(gate.waitFor([&] { return gate.finished == 1; }));
  EXPECT_EQ(*dropped, 0);
}

}  // namespace
}  // namespace pagelark
