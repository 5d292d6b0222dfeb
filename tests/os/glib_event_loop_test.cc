#include "os/glib_event_loop.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace pagelark {
namespace {

// The GLib binding itself, on the real loop: the app's tests run on a loop
// they drive by hand, so these are what shows that the real one keeps the
// same promises. They wait only for the loop to do what it was given, with
// a guard that merely keeps a broken binding from hanging.
class GLibLoop : public ::testing::Test {
 protected:
  template <class F>
  bool runUntil(F done) {
    auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > guard) return false;
      loop.iterate(true);
    }
    return true;
  }

  GLibEventLoop loop;
};

TEST_F(GLibLoop, TasksPostedFromAnyThreadRunOnTheLoopInOrder) {
  const std::thread::id loopThread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> ranElsewhere = false;
  std::thread([poster = loop.poster(), &order, &ranElsewhere, loopThread] {
    for (int i = 0; i < 3; ++i) {
      poster->post([&order, &ranElsewhere, loopThread, i] {
        if (std::this_thread::get_id() != loopThread) ranElsewhere = true;
        order.push_back(i);
      });
    }
  }).join();
  ASSERT_TRUE(runUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(ranElsewhere);
}

TEST_F(GLibLoop, ATimerRunsNoSoonerThanItsDelayAndACancelledOneNever) {
  bool cancelledRan = false, ran = false;
  EventLoop::TimerId cancelled = loop.postDelayed(std::chrono::milliseconds(1), [&] { cancelledRan = true; });
  loop.cancel(cancelled);
  auto start = std::chrono::steady_clock::now();
  loop.postDelayed(std::chrono::milliseconds(30), [&] { ran = true; });
  ASSERT_TRUE(runUntil([&] { return ran; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_FALSE(cancelledRan);
}

TEST_F(GLibLoop, BackgroundWorkRunsOffTheLoopAndItsResultComesBackOnIt) {
  const std::thread::id loopThread = std::this_thread::get_id();
  std::optional<std::thread::id> workThread, doneThread;
  loop.background<int>(
      [&workThread] {
        workThread = std::this_thread::get_id();
        return 42;
      },
      [&](int result) {
        EXPECT_EQ(result, 42);
        doneThread = std::this_thread::get_id();
      });
  ASSERT_TRUE(runUntil([&] { return doneThread.has_value(); }));
  EXPECT_NE(workThread, loopThread);
  EXPECT_EQ(doneThread, loopThread);
}

}  // namespace
}  // namespace pagelark
