#include "base/worker_pool.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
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

// How the calling thread is scheduled.
struct Priority {
  int policy = sched_getscheduler(0);
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  std::thread::id thread = std::this_thread::get_id();

  bool lowest() const { return policy == SCHED_IDLE || nice == 19; }
};

// A task that lowers its priority runs the rest of it at the lowest one,
// but takes nothing of the pool's bound or of the next tasks' priority: its
// thread leaves the pool, and the next task runs on a fresh thread at the
// usual priority while it is still running.
TEST(WorkerPool, ATaskAtTheLowestPriorityLeavesThePoolToTheOthers) {
  const Priority usual;
  ASSERT_FALSE(usual.lowest()) << "the test runs at a lowered priority already";
  EXPECT_FALSE(WorkerPool::lowerPriorityForThisTask()) << "not on a pool thread";
  EXPECT_EQ(Priority().policy, usual.policy);

  Gate gate;
  WorkerPool pool(1);
  std::promise<Priority> lowered;
  pool.run([&lowered, task = gate.task()] {
    EXPECT_TRUE(WorkerPool::lowerPriorityForThisTask());
    lowered.set_value(Priority());
    task();
  });
  Priority idle = lowered.get_future().get();
  EXPECT_TRUE(idle.lowest());

  std::promise<Priority> next;
  pool.run([&next] { next.set_value(Priority()); });
  std::future<Priority> nextRan = next.get_future();
  ASSERT_EQ(nextRan.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "it waited for the lowered task";
  Priority fresh = nextRan.get();
  EXPECT_EQ(fresh.policy, usual.policy);
  EXPECT_EQ(fresh.nice, usual.nice);
  EXPECT_NE(fresh.thread, idle.thread);
  EXPECT_EQ(pool.threads(), 1u);
  gate.release();
  ASSERT_TRUE(gate.waitFor([&] { return gate.finished == 1; }));
}

}  // namespace
}  // namespace pagelark
