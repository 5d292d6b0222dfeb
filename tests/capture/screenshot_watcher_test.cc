#include "capture/screenshot_watcher.h"

#include <deque>
#include <map>

#include <gtest/gtest.h>

namespace pagelark::testing {
namespace {

using Path = std::filesystem::path;

const Path folder = "/shots";

// One file of the fake folder. Each size reading takes the next entry of
// `sizes`; the last entry repeats. `whole` says whether its bytes run to
// the format's end marker now.
struct FakeFile {
  std::optional<double> created;
  std::vector<std::uint64_t> sizes;
  size_t reads = 0;
  bool whole = true;
};

// A report as the watcher gave it.
struct Report {
  Path file;
  std::optional<std::string> url;
  std::optional<std::string> title;
};

// The system as the watcher sees it: a folder listing, a clock, the
// frontmost application, page lookups, sleeps and the change notification,
// all driven by the test. Time only moves when the test runs a sleep.
class FakeSystem {
 public:
  std::vector<std::string> names;  // listing order
  std::map<std::string, FakeFile> files;
  double now = 1000.0;
  std::optional<std::string> frontmost;
  std::optional<std::int64_t> frontmostPid;
  bool watchable = true;
  // Lookups answer at once unless held; held ones wait in `lookups`.
  bool holdLookups = false;
  std::map<std::string, PageSource> pages;  // by application id
  std::deque<std::pair<std::optional<std::string>, ScreenshotWatcher::LookupDone>> lookups;
  std::vector<std::string> log;  // "lookup ID", "size NAME"
  std::vector<ScreenshotWatcher::PageQuestion> questions;
  std::deque<std::function<void()>> sleepers;
  std::function<void(const FolderChange&)> changed;
  // Whole-image checks answer at once unless held; held ones wait here.
  bool holdChecks = false;
  std::deque<std::pair<std::string, std::function<void(bool)>>> checks;
  bool watchEnded = false;
  std::vector<Report> reports;

  // A file that appears now (unless `age` says otherwise) and is listed.
  void add(const std::string& name, std::vector<std::uint64_t> sizes = {10}, std::optional<double> age = 0.0) {
    if (files.find(name) == files.end()) names.push_back(name);
    files[name] = FakeFile{age ? std::optional<double>(now - *age) : std::nullopt, std::move(sizes), 0};
  }

  void remove(const std::string& name) {
    std::erase(names, name);
    files.erase(name);
  }

  // Delivers one change notification, as the folder watch would, with the
  // names whose writer closed them or moved them in.
  void notify(std::vector<std::string> finished = {}) {
    ASSERT_TRUE(changed) << "the folder is not watched";
    changed(FolderChange{std::move(finished)});
  }

  bool isWhole(const std::string& name) const {
    auto it = files.find(name);
    return it != files.end() && it->second.whole;
  }

  // Answers the oldest held whole-image check from the file as it is now.
  void answerCheck() {
    auto [name, done] = std::move(checks.front());
    checks.pop_front();
    done(isWhole(name));
  }

  // Runs sleeps one after the other, each moving the clock by its length,
  // until none is left or `limit` have run.
  int runSleeps(int limit = 1000) {
    int ran = 0;
    while (!sleepers.empty() && ran < limit) {
      auto wake = std::move(sleepers.front());
      sleepers.pop_front();
      now += 0.15;
      wake();
      ++ran;
    }
    return ran;
  }

  std::vector<std::string> reportedNames() const {
    std::vector<std::string> out;
    for (const Report& report : reports) out.push_back(report.file.filename().string());
    return out;
  }

  std::shared_ptr<ScreenshotWatcher> makeWatcher() {
    ScreenshotWatcher::Operations ops;
    ops.listNames = [this](const Path& dir) {
      EXPECT_EQ(dir, folder);
      return names;
    };
    ops.creationTime = [this](const Path& file) -> std::optional<double> {
      auto it = files.find(file.filename().string());
      if (it == files.end()) return std::nullopt;
      return it->second.created;
    };
    ops.fileSize = [this](const Path& file) -> std::uint64_t {
      log.push_back("size " + file.filename().string());
      auto it = files.find(file.filename().string());
      if (it == files.end() || it->second.sizes.empty()) return 0;
      FakeFile& f = it->second;
      return f.sizes[std::min(f.reads++, f.sizes.size() - 1)];
    };
    ops.holdsWholeImage = [this](const Path& file, std::function<void(bool)> done) {
      std::string name = file.filename().string();
      log.push_back("check " + name);
      if (holdChecks) {
        checks.emplace_back(name, std::move(done));
        return;
      }
      done(isWhole(name));
    };
    ops.now = [this] { return now; };
    ops.frontmostApplication = [this] { return frontmost; };
    ops.frontmostProcess = [this] { return frontmostPid; };
    ops.lookUpPage = [this](ScreenshotWatcher::PageQuestion question, ScreenshotWatcher::LookupDone done) {
      questions.push_back(question);
      std::optional<std::string> id = std::move(question.applicationId);
      log.push_back("lookup " + id.value_or("-"));
      if (holdLookups) {
        lookups.emplace_back(std::move(id), std::move(done));
        return;
      }
      answer(id, done);
    };
    ops.sleep = [this](std::chrono::milliseconds delay, std::function<void()> wake) {
      EXPECT_EQ(delay.count(), 150);
      sleepers.push_back(std::move(wake));
    };
    ops.watchFolder = [this](const Path& dir,
                             std::function<void(const FolderChange&)> onChange) -> std::unique_ptr<FolderWatch> {
      EXPECT_EQ(dir, folder);
      if (!watchable) return nullptr;
      changed = std::move(onChange);
      return std::make_unique<Watch>(this);
    };
    return ScreenshotWatcher::create(
        folder, std::move(ops),
        [this](const Path& file, std::optional<std::string> url, std::optional<std::string> title) {
          reports.push_back({file, std::move(url), std::move(title)});
        });
  }

  void answer(const std::optional<std::string>& id, const ScreenshotWatcher::LookupDone& done) {
    auto page = id ? pages.find(*id) : pages.end();
    done(page == pages.end() ? std::nullopt : std::optional<PageSource>(page->second));
  }

 private:
  struct Watch : FolderWatch {
    explicit Watch(FakeSystem* system) : system(system) {}
    ~Watch() override { system->watchEnded = true; }
    FakeSystem* system;
  };
};

TEST(ScreenshotWatcher, OnlyVisiblePngAndJpegNamesQualify) {
  struct Case {
    const char* name;
    bool reported;
  };
  const Case cases[] = {
      {"Shot.PNG", true}, {"a.jpeg", true},     {"b.JPG", true},        {"plain.png", true},
      {"c.gif", false},   {"d.heic", false},    {"noextension", false}, {".hidden.png", false},
      {".png", false},    {"e.png.txt", false}, {"f.", false},          {"g.pngx", false},
  };
  FakeSystem system;
  auto watcher = system.makeWatcher();
  watcher->start();
  for (const Case& c : cases) system.add(c.name);
  system.notify();
  system.runSleeps();
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.reported) expected.push_back(c.name);
  }
  EXPECT_EQ(system.reportedNames(), expected);
  EXPECT_EQ(system.reports.at(0).file, folder / "Shot.PNG");
}

TEST(ScreenshotWatcher, AgeLimitIsThirtySecondsFromCreation) {
  struct Case {
    const char* name;
    std::optional<double> age;
    bool reported;
  };
  const Case cases[] = {
      {"fresh.png", 0.0, true},   {"almost.png", 29.9, true}, {"limit.png", 30.0, false},
      {"old.png", 3600.0, false}, {"future.png", -5.0, true}, {"unknown.png", std::nullopt, false},
  };
  FakeSystem system;
  auto watcher = system.makeWatcher();
  watcher->start();
  for (const Case& c : cases) system.add(c.name, {10}, c.age);
  system.notify();
  system.runSleeps();
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.reported) expected.push_back(c.name);
  }
  EXPECT_EQ(system.reportedNames(), expected);

  // A rejected name is not looked at again, even when it would pass now.
  system.add("old.png", {10}, 0.0);
  system.add("unknown.png", {10}, 0.0);
  system.notify();
  system.runSleeps();
  EXPECT_EQ(system.reportedNames(), expected);
}

TEST(ScreenshotWatcher, NamesAreLookedAtOnce) {
  FakeSystem system;
  system.add("before.png");
  system.add(".before-hidden.png");
  auto watcher = system.makeWatcher();
  watcher->start();

  system.add("new.png");
  system.notify();
  system.notify();
  system.runSleeps();
  system.notify();
  system.runSleeps();
  EXPECT_EQ(system.reportedNames(), std::vector<std::string>{"new.png"});

  // A file written under a hidden name and then renamed is reported once,
  // under its final name.
  system.add(".tmp-shot.png", {0});
  system.notify();
  system.remove(".tmp-shot.png");
  system.add("moved.png");
  system.notify();
  system.runSleeps();
  EXPECT_EQ(system.reportedNames(), (std::vector<std::string>{"new.png", "moved.png"}));

  // Deleting a reported file and saving a new one under its name gives
  // nothing: the name is known.
  system.remove("new.png");
  system.notify();
  system.add("new.png");
  system.notify();
  system.runSleeps();
  EXPECT_EQ(system.reportedNames(), (std::vector<std::string>{"new.png", "moved.png"}));
}

TEST(ScreenshotWatcher, WaitReportsOnTwoEqualNonZeroSizes) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> sizes;  // the read after the lookup, then one per wake-up
    int sleeps;                        // sleeps until the wait ends
    bool reported;
  };
  const Case cases[] = {
      {"complete at once", {10, 10}, 1, true},
      {"growing", {0, 5, 9, 12, 12}, 4, true},
      {"empty then written", {0, 0, 0, 7, 7}, 4, true},
      {"briefly unreadable", {7, 0, 7, 7}, 3, true},
      {"empty for good", {0}, 20, false},
      {"still growing at the end",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
       20,
       true},
      {"empty only at the last look",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0},
       20,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem system;
    auto watcher = system.makeWatcher();
    watcher->start();
    system.add("shot.png", c.sizes);
    system.notify();
    EXPECT_EQ(system.runSleeps(), c.sleeps);
    EXPECT_EQ(system.reports.size(), c.reported ? 1u : 0u);
    // The 20th wake-up decides on the size read before it.
    EXPECT_LE(system.files["shot.png"].reads, 20u);
  }
}

// How writers finish a screenshot, step by step: after each step the file
// must have been reported (or not yet). A writer that has finished is
// reported at once, without a wake-up; a half-written file never is, however
// its writer pauses, closes or renames it.
TEST(ScreenshotWatcher, FinishedWritersAreReportedAtOnceHalfWrittenFilesNever) {
  enum Kind {
    write,   // the file holds `size` bytes now, whole or not (appears at the first write)
    notice,  // a notification without a finished writer (created, attributes)
    finish,  // a notification that the writer closed the file or moved it in
    wakeUp,  // one settle interval passes
  };
  struct Step {
    Kind kind;
    std::uint64_t size = 0;
    bool whole = false;
    bool reported = false;  // after this step
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"written and closed", {{write, 900, true}, {finish, 0, false, true}}},
      {"written under a hidden name and renamed into place", {{write, 900, true}, {finish, 0, false, true}}},
      {"written in pieces, closed and opened again between them",
       {{write, 300, false},
        {finish},
        {wakeUp},
        {wakeUp},
        {write, 600, false},
        {finish},
        {wakeUp},
        {wakeUp},
        {write, 900, true},
        {finish, 0, false, true}}},
      {"renamed into place while still growing",
       {{write, 200, false},
        {finish},
        {write, 500, false},
        {wakeUp},
        {wakeUp},
        {write, 900, true},
        {finish, 0, false, true}}},
      {"whole but still open: the size settles first", {{write, 900, true}, {notice}, {wakeUp, 0, false, true}}},
      {"growing while open, closed when whole",
       {{write, 100, false},
        {notice},
        {wakeUp},
        {write, 400, false},
        {wakeUp},
        {write, 900, true},
        {finish, 0, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem system;
    auto watcher = system.makeWatcher();
    watcher->start();
    int index = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(index++));
      switch (step.kind) {
        case write:
          if (system.files.count("shot.png")) {
            system.files["shot.png"].sizes = {step.size};
            system.files["shot.png"].whole = step.whole;
          } else {
            system.add("shot.png", {step.size});
            system.files["shot.png"].whole = step.whole;
          }
          break;
        case notice:
          system.notify();
          break;
        case finish:
          system.notify({"shot.png"});
          break;
        case wakeUp:
          system.runSleeps(1);
          break;
      }
      EXPECT_EQ(system.reports.size(), step.reported ? 1u : 0u);
    }
    // Whatever is still pending reports nothing more.
    system.runSleeps();
    EXPECT_EQ(system.reports.size(), 1u);
  }
}

TEST(ScreenshotWatcher, FinishedBeforeThePageIsKnownReportsWhenItIs) {
  FakeSystem system;
  system.holdLookups = true;
  auto watcher = system.makeWatcher();
  watcher->start();
  system.add("shot.png", {900});
  system.notify({"shot.png"});
  EXPECT_TRUE(system.reports.empty());
  auto [id, done] = std::move(system.lookups.front());
  system.lookups.pop_front();
  system.answer(id, done);
  EXPECT_EQ(system.reportedNames(), std::vector<std::string>{"shot.png"});
  EXPECT_EQ(system.runSleeps(), 0);  // no settle wait was started
  EXPECT_EQ(system.reports.size(), 1u);
}

TEST(ScreenshotWatcher, WriterFinishingDuringACheckIsCheckedAgain) {
  FakeSystem system;
  system.holdChecks = true;
  auto watcher = system.makeWatcher();
  watcher->start();
  system.add("shot.png", {300});
  system.files["shot.png"].whole = false;
  system.notify({"shot.png"});
  ASSERT_EQ(system.checks.size(), 1u);
  // The writer opens the file again, finishes it and closes it while the
  // first check still reads what it found before.
  system.files["shot.png"].whole = true;
  system.notify({"shot.png"});
  EXPECT_EQ(system.checks.size(), 1u);
  auto [name, done] = std::move(system.checks.front());
  system.checks.pop_front();
  done(false);
  EXPECT_TRUE(system.reports.empty());
  ASSERT_EQ(system.checks.size(), 1u);
  system.answerCheck();
  EXPECT_EQ(system.reportedNames(), std::vector<std::string>{"shot.png"});
}

TEST(ScreenshotWatcher, SettledButIncompleteFileWaitsToTheLastWakeUp) {
  // A writer that holds the file open and stops half-way: the size stays
  // put, but the bytes never become whole. It is reported only when time
  // is up, as it is, for the import's decode test to refuse.
  FakeSystem system;
  auto watcher = system.makeWatcher();
  watcher->start();
  system.add("stuck.png", {500});
  system.files["stuck.png"].whole = false;
  system.notify();
  EXPECT_EQ(system.runSleeps(ScreenshotWatcher::lastWakeUp - 1), ScreenshotWatcher::lastWakeUp - 1);
  EXPECT_TRUE(system.reports.empty());
  system.runSleeps();
  EXPECT_EQ(system.reportedNames(), std::vector<std::string>{"stuck.png"});
}

TEST(ScreenshotWatcher, LookupComesFirstWithTheApplicationInFrontWhenNoticed) {
  FakeSystem system;
  system.pages["com.brave.Browser"] = {"https://example.org/docs", "Docs"};
  system.holdLookups = true;
  auto watcher = system.makeWatcher();
  watcher->start();

  system.frontmost = "com.brave.Browser";
  system.frontmostPid = 4242;
  // The file was made 2 s before it is noticed: a screenshot tool may have
  // held the focus in between, so the lookup is told when.
  system.add("web.png", {10}, 2.0);
  system.notify();
  ASSERT_EQ(system.questions.size(), 1u);
  EXPECT_EQ(system.questions[0].processId, 4242);
  EXPECT_EQ(system.questions[0].fileCreated, system.now - 2.0);
  system.frontmostPid = std::nullopt;
  system.frontmost = "org.gnome.TextEditor";
  system.add("editor.png");
  system.notify();
  system.frontmost = std::nullopt;
  system.add("nothing.png");
  system.notify();

  // No size is read before the page is known.
  EXPECT_EQ(system.log,
            (std::vector<std::string>{"lookup com.brave.Browser", "lookup org.gnome.TextEditor", "lookup -"}));
  while (!system.lookups.empty()) {
    auto [id, done] = std::move(system.lookups.front());
    system.lookups.pop_front();
    system.answer(id, done);
  }
  system.runSleeps();
  ASSERT_EQ(system.reports.size(), 3u);
  EXPECT_EQ(system.reports[0].url, "https://example.org/docs");
  EXPECT_EQ(system.reports[0].title, "Docs");
  for (int i : {1, 2}) {
    EXPECT_EQ(system.reports[i].url, std::nullopt);
    EXPECT_EQ(system.reports[i].title, std::nullopt);
  }
}

TEST(ScreenshotWatcher, ReportsComeInTheOrderWaitsFinish) {
  FakeSystem system;
  system.holdLookups = true;
  auto watcher = system.makeWatcher();
  watcher->start();
  system.add("slow.png", {1, 2, 3, 4, 4});
  system.add("quick.png", {5, 5});
  system.add("late-lookup.png", {6, 6});
  system.notify();
  ASSERT_EQ(system.lookups.size(), 3u);
  // The first two lookups answer, the third is still out while the others
  // wait; the quick file finishes first.
  for (int i = 0; i < 2; ++i) {
    auto [id, done] = std::move(system.lookups.front());
    system.lookups.pop_front();
    system.answer(id, done);
  }
  system.runSleeps(2);
  EXPECT_EQ(system.reportedNames(), std::vector<std::string>{"quick.png"});
  auto [id, done] = std::move(system.lookups.front());
  system.lookups.pop_front();
  system.answer(id, done);
  system.runSleeps();
  EXPECT_EQ(system.reportedNames(), (std::vector<std::string>{"quick.png", "late-lookup.png", "slow.png"}));
}

TEST(ScreenshotWatcher, StopEndsWatchingButNotRunningWaits) {
  FakeSystem system;
  auto watcher = system.makeWatcher();
  watcher->start();
  EXPECT_TRUE(watcher->watching());
  system.add("running.png", {3, 4, 4});
  system.notify();
  auto notify = system.changed;

  watcher->stop();
  EXPECT_TRUE(system.watchEnded);
  EXPECT_FALSE(watcher->watching());
  system.add("after-stop.png");
  notify({});  // a late notification changes nothing
  system.runSleeps();
  EXPECT_EQ(system.reportedNames(), std::vector<std::string>{"running.png"});
}

TEST(ScreenshotWatcher, WaitKeepsTheWatcherAliveUntilItEnds) {
  FakeSystem system;
  auto watcher = system.makeWatcher();
  watcher->start();
  system.add("shot.png", {8, 8});
  system.notify();
  std::weak_ptr<ScreenshotWatcher> weak = watcher;
  watcher.reset();
  EXPECT_FALSE(weak.expired());
  system.runSleeps();
  EXPECT_EQ(system.reportedNames(), std::vector<std::string>{"shot.png"});
  EXPECT_TRUE(weak.expired());
}

TEST(ScreenshotWatcher, UnwatchableOrUnlistableFolderIsSilent) {
  FakeSystem system;
  system.watchable = false;
  auto watcher = system.makeWatcher();
  watcher->start();
  EXPECT_FALSE(watcher->watching());
  EXPECT_FALSE(system.changed);
  EXPECT_TRUE(system.reports.empty());
}

}  // namespace
}  // namespace pagelark::testing
