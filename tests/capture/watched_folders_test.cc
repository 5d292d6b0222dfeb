/*
 * Exercises WatchedFolders on real temporary folders, while notifications, clock, page lookup and
 * image check are immediate fakes. The tests change the disk and then call notify, which runs the
 * callback registered for that folder; found screenshots come back through reports. The watches
 * map is the shared state: watchFolder adds an entry and destroying the returned handle removes
 * it, so its keys are the folders watched at that moment.
 */
#include "capture/watched_folders.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "test_support.h"

namespace pagelark::testing {
namespace {

using Path = std::filesystem::path;
using State = WatchedFolders::State;

// Real folders in a temporary directory; the change notifications are
// delivered by the test, as inotify would after the change it makes.
class WatchedFoldersTest : public ::testing::Test {
 protected:
  struct FakeWatch : FolderWatch {
    FakeWatch(WatchedFoldersTest* t, Path p) : test(t), path(std::move(p)) {}
    // Erases by path, so a handle must be gone before the same folder is watched anew. The map
    // outlives the handles because each test holds its WatchedFolders in a local variable.
    ~FakeWatch() override { test->watches.erase(path); }
    WatchedFoldersTest* test;
    Path path;
  };

  ScreenshotWatcher::Operations operations() {
    ScreenshotWatcher::Operations ops;
    ops.listNames = [](const Path& dir) {
      std::vector<std::string> names;
      std::error_code ec;
      // With the error_code constructor a folder that cannot be opened gives an empty range, so a
      // missing folder lists no names instead of throwing.
      for (auto& entry : std::filesystem::directory_iterator(dir, ec)) names.push_back(entry.path().filename());
      return names;
    };
    // Together with now below, every file appears to be one second old: 1001 - 1000.
    ops.creationTime = [](const Path&) { return std::optional<double>(1000.0); };
    ops.fileSize = [](const Path& file) {
      std::error_code ec;
      auto size = std::filesystem::file_size(file, ec);
      return ec ? std::uint64_t(0) : std::uint64_t(size);
    };
    ops.now = [] { return 1001.0; };
    ops.frontmostApplication = [] { return std::optional<std::string>(); };
    ops.lookUpPage = [](ScreenshotWatcher::PageQuestion, ScreenshotWatcher::LookupDone done) { done(std::nullopt); };
    // Waking at once keeps all work inside the notify call, so a test can check reports directly
    // after it.
    ops.sleep = [](std::chrono::milliseconds, std::function<void()> wake) { wake(); };
    ops.holdsWholeImage = [](const Path&, std::function<void(bool)> done) { done(true); };
    ops.watchFolder = [this](const Path& folder,
                             std::function<void(const FolderChange&)> changed) -> std::unique_ptr<FolderWatch> {
      watches[folder] = std::move(changed);
      return std::make_unique<FakeWatch>(this, folder);
    };
    return ops;
  }

  void notify(const Path& folder) {
    auto it = watches.find(folder);
    ASSERT_NE(it, watches.end()) << folder << " is not watched";
    // Copied first, because the callback may drop this very watch; that erases the map entry and
    // would destroy the function while it runs.
    auto changed = it->second;
    changed({});
  }

  void write(const Path& file) { std::ofstream(file) << "png bytes"; }

  std::unique_ptr<WatchedFolders> make() {
    return std::make_unique<WatchedFolders>(
        operations(),
        [this](const Path& file, std::optional<std::string>, std::optional<std::string>) { reports.push_back(file); });
  }

  TempDir dir;
  std::map<Path, std::function<void(const FolderChange&)>> watches;
  std::vector<Path> reports;
};

TEST_F(WatchedFoldersTest, AFolderMadeLaterIsWaitedForAndItsFirstScreenshotReported) {
  Path home = dir.path() / "home", desktop = home / "Desktop", shots = home / "Pictures" / "Screenshots";
  std::filesystem::create_directories(desktop);
  auto folders = make();
  folders->watch({{shots, desktop}});
  // Missing: its nearest existing ancestor and the stand-in are watched.
  EXPECT_TRUE(watches.count(home));
  EXPECT_TRUE(watches.count(desktop));
  ASSERT_EQ(folders->status().size(), 1u);
  EXPECT_EQ(folders->status()[0].state, State::missing);
  EXPECT_EQ(folders->status()[0].standIn, desktop);
  EXPECT_EQ(folders->primary(), desktop);

  // Both levels and the screenshot arrive before the first notification.
  std::filesystem::create_directories(shots);
  write(shots / "Screenshot.png");
  // One notification for the ancestor must be enough to go down two new levels, report the file
  // already there and drop both temporary watches.
  notify(home);
  EXPECT_EQ(reports, std::vector<Path>{shots / "Screenshot.png"});
  EXPECT_EQ(folders->status()[0].state, State::watched);
  EXPECT_FALSE(watches.count(home));
  EXPECT_FALSE(watches.count(desktop)) << "the stand-in is still watched";
  EXPECT_EQ(folders->primary(), shots);

  write(shots / "Second.png");
  notify(shots);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(WatchedFoldersTest, ScreenshotsPresentAtTheStartAreNotReported) {
  Path a = dir.path() / "a", b = dir.path() / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  write(a / "old.png");
  auto folders = make();
  // The second mention of a adds no status entry, and old.png counts as known because it was there
  // when watching began.
  folders->watch({{a, std::nullopt}, {b, std::nullopt}, {a, std::nullopt}});
  ASSERT_EQ(folders->status().size(), 2u) << "a folder given twice is watched once";
  write(b / "new.png");
  notify(a);
  notify(b);
  EXPECT_EQ(reports, std::vector<Path>{b / "new.png"});
}

TEST_F(WatchedFoldersTest, ANewListKeepsWhatStaysAndStopsTheRest) {
  Path a = dir.path() / "a", b = dir.path() / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  auto folders = make();
  folders->watch({{a, std::nullopt}});
  write(a / "one.png");
  notify(a);
  folders->watch({{a, std::nullopt}, {b, std::nullopt}});
  // The kept watcher remembers what it reported already.
  notify(a);
  EXPECT_EQ(reports.size(), 1u);
  folders->watch({{b, std::nullopt}});
  EXPECT_FALSE(watches.count(a));
  EXPECT_TRUE(watches.count(b));
}

TEST_F(WatchedFoldersTest, AWatchedFolderThatIsRemovedIsWaitedForAgain) {
  Path a = dir.path() / "a";
  std::filesystem::create_directories(a);
  auto folders = make();
  folders->watch({{a, std::nullopt}});
  std::filesystem::remove(a);
  // No notification is delivered for the removal, so this call itself has to find the folder gone
  // and move the watch to its parent.
  EXPECT_EQ(folders->status()[0].state, State::missing);
  EXPECT_TRUE(watches.count(dir.path()));
  std::filesystem::create_directories(a);
  write(a / "back.png");
  notify(dir.path());
  // Unlike a file present at the first watch, one that is already inside a folder when it
  // reappears is reported.
  EXPECT_EQ(reports, std::vector<Path>{a / "back.png"});
}

}  // namespace
}  // namespace pagelark::testing
