/*
 * Checks the hand-driven loop on the test's own thread, with virtual time instead of sleeping.
 * Timers, worker tasks and posted results stay queued until a call such as advance, runReady or
 * runUntil lets them go.
 */
#include "manual_event_loop.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pagelark::testing {
namespace {

using std::chrono::milliseconds;

TEST(ManualEventLoop, TimersFireAtTheirVirtualTimeInOrderAndOnlyWhenTheClockPasses) {
  ManualEventLoop loop;
  std::vector<std::string> fired;
  loop.postDelayed(milliseconds(300), [&] { fired.push_back("300 at " + std::to_string(loop.now().count())); });
  loop.postDelayed(milliseconds(100), [&] {
    fired.push_back("100 at " + std::to_string(loop.now().count()));
    // The clock already stands at 100 when this callback runs, so the nested timer is due at 200,
    // inside the same advance to 250.
    loop.postDelayed(milliseconds(100), [&] { fired.push_back("nested at " + std::to_string(loop.now().count())); });
  });
  EventLoop::TimerId never = loop.postDelayed(milliseconds(150), [&] { fired.push_back("cancelled"); });
  loop.cancel(never);
  loop.settle();
  EXPECT_TRUE(fired.empty()) << "the clock stands still";
  loop.advance(milliseconds(250));
  EXPECT_EQ(fired, (std::vector<std::string>{"100 at 100", "nested at 200"}));
  EXPECT_EQ(loop.now(), milliseconds(250));
  loop.advance(milliseconds(50));
  EXPECT_EQ(fired.back(), "300 at 300");
}

TEST(ManualEventLoop, WorkWaitsUntilTheTestRunsTheWorkers) {
  ManualEventLoop loop;
  bool worked = false;
  std::optional<int> result;
  loop.background<int>(
      [&] {
        worked = true;
        return 7;
      },
      [&](int value) { result = value; });
  loop.runReady();
  EXPECT_FALSE(worked);
  EXPECT_EQ(loop.pendingWorkers(), 1u);
  // The first pass runs the worker's task; a later pass runs what it posted back, which sets
  // `result`.
  EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result, 7);
}

TEST(ManualEventLoop, RunUntilMovesTheClockToTheNextTimerOnlyWhenAllowed) {
  ManualEventLoop loop;
  bool fired = false;
  loop.postDelayed(milliseconds(2000), [&] { fired = true; });
  // With `passTime`, the idle loop jumps straight from 0 to 2000; without it, it would wait for a
  // post.
  EXPECT_TRUE(loop.runUntil([&] { return fired; }, true));
  EXPECT_EQ(loop.now(), milliseconds(2000));
}

}  // namespace
}  // namespace pagelark::testing
