/*
 * Checks the operations that systemCaptureOperations gives the screenshot watcher against real
 * files in temporary folders: watching, listing, sizes, creation times and the whole-image check,
 * plus the frontmost application from a fake desktop. Watch reports and image answers arrive
 * through callbacks while the test turns the GLib loop, so a test acts on a file and then iterates
 * until the result or a ten second deadline comes. A folder watch delivers only while the returned
 * object lives.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "base/clock.h"
#include "capture/screenshot_watcher.h"
#include "image/image_samples.h"
#include "os/glib_event_loop.h"
#include "os/system_capture.h"
#include "test_support.h"

namespace pagelark::testing {
namespace {

class SystemCapture : public ::testing::Test {
 protected:
  // Runs the loop until `count` exceeds `before` or a generous limit passes.
  void pumpUntilChanged(const int& count, int before) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // `count` is a reference, so an increment made by the watch's callback ends the wait. A
    // timeout returns silently; the caller has to check the count itself.
    while (count == before && std::chrono::steady_clock::now() < end) {
      // Sleeps a millisecond when the loop had nothing to do, so the wait neither spins nor misses
      // its deadline.
      if (!loop.iterate(false)) g_usleep(1000);
    }
  }

  TempDir dir;
  TempDir outside;
  // `loop` and `desktop` must stay declared above `ops`: members are built in this order and
  // destroyed in reverse, and `ops` is made from both.
  GLibEventLoop loop;
  FakeDesktop desktop;
  ScreenshotWatcher::Operations ops = systemCaptureOperations(loop, desktop, "/nonexistent/runner");
};

TEST_F(SystemCapture, EveryKindOfEntryChangeIsDelivered) {
  int changes = 0;
  std::unique_ptr<FolderWatch> watch = ops.watchFolder(dir.path(), [&](const FolderChange&) { ++changes; });
  ASSERT_TRUE(watch);
  writeText(dir / "existing.png", "x");
  writeText(outside / "incoming.png", "x");
  pumpUntilChanged(changes, 0);

  struct Case {
    const char* what;
    std::function<void()> act;
  };
  // The order matters, as later cases use what earlier ones leave: existing.png is rewritten
  // before it is renamed away, and the a.png created first is the file whose mode changes last.
  const Case cases[] = {
      {"created empty", [&] { close(open((dir / "a.png").c_str(), O_CREAT | O_WRONLY, 0644)); }},
      {"written and closed", [&] { writeText(dir / "existing.png", "more"); }},
      {"renamed inside", [&] { std::filesystem::rename(dir / "existing.png", dir / "renamed.png"); }},
      {"moved in", [&] { std::filesystem::rename(outside / "incoming.png", dir / "incoming.png"); }},
      {"attributes changed", [&] { chmod((dir / "a.png").c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int before = changes;
    c.act();
    pumpUntilChanged(changes, before);
    // Only growth is asked for, not a fixed number, since one action can cause several reports.
    EXPECT_GT(changes, before);
  }

  // Once the watch is gone nothing more arrives.
  watch.reset();
  int before = changes;
  writeText(dir / "late.png", "x");
  // Silence has no event to wait for, so the loop gets 50 turns, about 100 ms when idle (50 times
  // 2 ms), for a stray report to show up.
  for (int i = 0; i < 50; ++i) {
    if (!loop.iterate(false)) g_usleep(2000);
  }
  EXPECT_EQ(changes, before);
}

TEST_F(SystemCapture, FolderThatCannotBeWatchedGivesNoWatch) {
  writeText(dir / "file", "x");
  // A path that does not exist and one that is a regular file both have to give an empty pointer.
  EXPECT_FALSE(ops.watchFolder(dir / "missing", [](const FolderChange&) {}));
  EXPECT_FALSE(ops.watchFolder(dir / "file", [](const FolderChange&) {}));
}

TEST_F(SystemCapture, ListingSizesAndCreationTimes) {
  writeText(dir / "five.png", "12345");
  writeText(dir / ".hidden", "");
  std::vector<std::string> names = ops.listNames(dir.path());
  // Directory order is not fixed, so the names are sorted before comparing; '.' sorts before 'f'.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "five.png"}));
  EXPECT_TRUE(ops.listNames(dir / "missing").empty());

  EXPECT_EQ(ops.fileSize(dir / "five.png"), 5u);
  EXPECT_EQ(ops.fileSize(dir / ".hidden"), 0u);
  // A missing file has size 0 just like an empty one, so the size alone cannot tell them apart;
  // creationTime can, as it gives no value for a missing file.
  EXPECT_EQ(ops.fileSize(dir / "missing"), 0u);

  // A file made just now was created now, whether the file system keeps
  // birth times or not.
  std::optional<double> created = ops.creationTime(dir / "five.png");
  ASSERT_TRUE(created);
  EXPECT_LT(std::abs(nowSeconds() - *created), 60.0);
  EXPECT_FALSE(ops.creationTime(dir / "missing"));
}

// The watch names the files whose writer has finished: closed after
// writing or moved in. A file still open for writing is not named, however
// much it was written; closing it names it.
TEST_F(SystemCapture, ClosedAndMovedInFilesAreNamedAsFinished) {
  std::vector<std::string> finished;
  int changes = 0;
  std::unique_ptr<FolderWatch> watch = ops.watchFolder(dir.path(), [&](const FolderChange& change) {
    // Counts reports that name no finished file as well, which lets the test see that a change
    // arrived while `finished` stayed empty.
    ++changes;
    finished.insert(finished.end(), change.finished.begin(), change.finished.end());
  });
  ASSERT_TRUE(watch);
  auto pumpUntilFinished = [&](const std::string& name) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::find(finished.begin(), finished.end(), name) == finished.end() &&
           std::chrono::steady_clock::now() < end) {
      if (!loop.iterate(false)) g_usleep(1000);
    }
    return std::find(finished.begin(), finished.end(), name) != finished.end();
  };

  // Opened by hand because the descriptor must stay open between the write and the check.
  int fd = open((dir / "open.png").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "half", 4), 4);
  // Waits for some report first; without one, an empty list would prove nothing.
  pumpUntilChanged(changes, 0);
  EXPECT_TRUE(finished.empty());
  close(fd);
  EXPECT_TRUE(pumpUntilFinished("open.png"));

  writeText(dir / "written.png", "x");
  EXPECT_TRUE(pumpUntilFinished("written.png"));

  writeText(dir / ".hidden.png", "x");
  // A rename within the folder must name the file by its new name, the one that can be opened
  // afterwards.
  std::filesystem::rename(dir / ".hidden.png", dir / "renamed.png");
  EXPECT_TRUE(pumpUntilFinished("renamed.png"));

  writeText(outside / "incoming.png", "x");
  std::filesystem::rename(outside / "incoming.png", dir / "incoming.png");
  EXPECT_TRUE(pumpUntilFinished("incoming.png"));
}

// Only a regular file of its own whose bytes run to the format's end marker
// holds a whole image.
TEST_F(SystemCapture, WholeImageCheckReadsTheFileAsItIsNow) {
  std::string png = makePng({.width = 30, .height = 20});
  writeText(dir / "whole.png", png);
  writeText(dir / "half.png", png.substr(0, png.size() / 2));
  // One byte short, the file still has its header and picture data but an incomplete end marker,
  // so looking at the start alone would not be enough.
  writeText(dir / "all-but-the-end.png", png.substr(0, png.size() - 1));
  writeText(dir / "not-an-image.png", "just text");
  std::filesystem::create_symlink(dir / "whole.png", dir / "link.png");
  // Opening a pipe for reading normally blocks until a writer comes, and none ever does here, so
  // the check must answer without waiting for one.
  ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0644), 0);
  struct Case {
    const char* name;
    bool whole;
  };
  const Case cases[] = {
      {"whole.png", true}, {"half.png", false}, {"all-but-the-end.png", false}, {"not-an-image.png", false},
      {"link.png", false}, {"fifo.png", false}, {"missing.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty until the callback runs. An empty optional does not equal false, so a check that never
    // answers fails the rows that expect false as well.
    std::optional<bool> answer;
    ops.holdsWholeImage(dir / c.name, [&](bool whole) { answer = whole; });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answer && std::chrono::steady_clock::now() < end) {
      if (!loop.iterate(false)) g_usleep(1000);
    }
    EXPECT_EQ(answer, c.whole);
  }
}

TEST_F(SystemCapture, FrontmostApplicationComesFromTheDesktop) {
  desktop.frontmost = "com.brave.Browser";
  EXPECT_EQ(ops.frontmostApplication(), "com.brave.Browser");
  // The desktop is changed after `ops` was built, so the operation must ask it at each call, and
  // an absent application must stay absent.
  desktop.frontmost = std::nullopt;
  EXPECT_EQ(ops.frontmostApplication(), std::nullopt);
}

}  // namespace
}  // namespace pagelark::testing
