/*
 * Follows a screenshot from the moment it is reported until the page hears of it and its original
 * file is kept or trashed. Files are written to a temporary "shots" folder and imported either
 * directly, through importWatchedImage, or through a watcher whose operations DrivenWatch
 * replaces, so that sleeps and folder changes happen when the test says so. Results are read from
 * the events sent to the page, the recorded desktop actions and the store's images folder. The
 * later tests cover which folders are watched and the screenshot taken from the app itself.
 */
#include <deque>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "base/files.h"
#include "base/texts.h"

namespace pagelark::testing {
namespace {

// A 2x2 RGB PNG.
const std::string png(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00"
    "\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x44\x0c\x10\x0a\x00\x1f"
    "\xee\x03\xfd\x8b\x5f\x14\xd4\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);

const char* const invalidImage = "Kies een geldige PNG- of JPEG-afbeelding.";

// Inside these tests the plain name CaptureImport means this fixture, which is why the constants
// of the class under test are written with their namespace.
class CaptureImport : public AppFixture {
 protected:
  // The events written into the page so far, as {"name","payload"}.
  std::vector<Json> events() { return page.events; }

  std::filesystem::path screenshot(const std::string& name, const std::string& bytes) {
    std::filesystem::path path = dir / "shots" / name;
    writeText(path, bytes);
    return path;
  }

  // Imports as the watcher's report does and waits for the event it ends in.
  void importAndWait(const std::filesystem::path& file, std::optional<std::string> url,
                     std::optional<std::string> title) {
    // The count is taken before the import, so an event sent during the call itself ends the wait
    // as well. Comparing with it, instead of with a fixed number, lets a test import several files
    // in a row.
    size_t before = page.events.size();
    app->importWatchedImage(file, std::move(url), std::move(title));
    pumpUntil([&] { return page.events.size() > before; });
  }

  // Compares whole action strings, so the path after "trash " must match exactly.
  int count(const std::string& action) {
    return int(std::count(desktop.actions.begin(), desktop.actions.end(), action));
  }
};

TEST_F(CaptureImport, ShotNewNamesTheImageAndThePage) {
  struct Case {
    const char* what;
    std::optional<std::string> url;
    std::optional<std::string> title;
  };
  // An absent address or title must reach the page as null, while an empty title stays an empty
  // string.
  const Case cases[] = {
      {"no page", std::nullopt, std::nullopt},
      {"page with a title", "https://example.org/docs", "Docs \"quoted\"\nnext"},
      {"page with an empty title", "https://example.org/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page.events.clear();
    desktop.actions.clear();
    // The upper-case extension is deliberate: the stored name has to end in ".png".
    std::filesystem::path file = screenshot("Shot.PNG", png);
    importAndWait(file, c.url, c.title);

    std::vector<Json> sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["name"], "shot:new");
    const Json& payload = sent[0]["payload"];
    std::string image = payload["image"];
    EXPECT_TRUE(image.starts_with("shot-") && image.ends_with(".png")) << image;
    EXPECT_EQ(readText(store->imagesFolder() / image), png);
    EXPECT_EQ(payload["url"], c.url ? Json(*c.url) : Json(nullptr));
    EXPECT_EQ(payload["pageTitle"], c.title ? Json(*c.title) : Json(nullptr));
    // The whole list is compared, so the window is revealed once and nothing else is asked of the
    // desktop.
    EXPECT_EQ(desktop.actions, std::vector<std::string>{"revealWindow"});
    // The screenshot itself stays where it is.
    EXPECT_TRUE(std::filesystem::exists(file));
  }
}

// Whatever the browser or another program says about the page, the
// screenshot arrives: bytes that are not UTF-8 become U+FFFD, an address
// too long for a chapter's source is left out, a title is cut short.
TEST_F(CaptureImport, AnySourceTextStillAnnouncesTheScreenshot) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  // The two-byte character starts on the last byte that is allowed and would end one past it.
  // Cutting must not split it, so the expected title is one byte shorter than the cap.
  const std::string longTitle = std::string(pagelark::CaptureImport::kMaxPageTitleBytes - 1, 'a') + "\xC3\xA9 and more";
  struct Case {
    const char* what;
    std::optional<std::string> url, title;
    Json wantURL, wantTitle;
  };
  const Case cases[] = {
      {"a title that is not UTF-8", "https://example.org/", "Caf\xE9 \xFF", "https://example.org/",
       "Caf" + kReplacement + " " + kReplacement},
      {"an address that is not UTF-8", "https://example.org/\xC0", "T", "https://example.org/" + kReplacement, "T"},
      {"an address of 600 kB", "https://example.org/?" + std::string(600 * 1024, 'q'), "T", nullptr, "T"},
      {"an address at the cap", "https://e.org/" + std::string(pagelark::CaptureImport::kMaxSourceURLBytes - 14, 'q'),
       "T", "https://e.org/" + std::string(pagelark::CaptureImport::kMaxSourceURLBytes - 14, 'q'), "T"},
      {"a long title", "https://example.org/", longTitle, "https://example.org/",
       std::string(pagelark::CaptureImport::kMaxPageTitleBytes - 1, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page.events.clear();
    importAndWait(screenshot("shot.png", png), c.url, c.title);
    ASSERT_EQ(page.events.size(), 1u);
    EXPECT_EQ(page.events[0]["name"], "shot:new");
    EXPECT_EQ(page.events[0]["payload"]["url"], c.wantURL);
    EXPECT_EQ(page.events[0]["payload"]["pageTitle"], c.wantTitle);
  }
}

TEST_F(CaptureImport, FailureIsAnImportErrorAndLeavesTheWindowAlone) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nothing: the file is not there
    const char* name;
    std::string message;
  };
  // The GIF case holds good PNG bytes, so there the name alone causes the refusal. For the file
  // that is gone, the expected message comes from making the same failing read here, whatever the
  // system's wording is.
  const Case cases[] = {
      {"not an image", std::string("hello\n"), "notes.png", invalidImage},
      {"empty file", std::string(), "empty.jpg", invalidImage},
      {"image under another kind of name", png, "shot.gif", invalidImage},
      {"file gone before the import", std::nullopt, "gone.png",
       files::readFile(dir / "shots" / "gone.png").error().description()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page.events.clear();
    std::filesystem::path file = dir / "shots" / c.name;
    // Without bytes nothing is written, and the import gets a path to a file that does not exist.
    if (c.bytes) screenshot(c.name, *c.bytes);
    importAndWait(file, "https://example.org/", "Example");
    std::vector<Json> sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Json{{"name", "import:error"}, {"payload", {{"message", c.message}}}}));
  }
  // Checked after the loop, so it holds for the four failures together: the window was not
  // revealed and no partial image was left in the store.
  EXPECT_TRUE(desktop.actions.empty());
  EXPECT_TRUE(std::filesystem::is_empty(store->imagesFolder()));
}

TEST_F(CaptureImport, OriginalIsTrashedAtTheFirstSaveThatHoldsItsImage) {
  // The setting has to be on before the imports, because that is when it is decided whether an
  // original is remembered.
  ASSERT_TRUE(call("settings:set", Json::array({{{"trashOriginals", true}}})).result);
  std::filesystem::path kept = screenshot("kept.png", png);
  std::filesystem::path trashed = screenshot("trashed.png", png);
  importAndWait(kept, std::nullopt, std::nullopt);
  importAndWait(trashed, std::nullopt, std::nullopt);
  std::vector<Json> sent = events();
  ASSERT_EQ(sent.size(), 2u);
  std::string keptImage = sent[0]["payload"]["image"];
  std::string trashedImage = sent[1]["payload"]["image"];

  // Saves a document with one chapter per image name, the name serving as the chapter's id too. An
  // empty list gives a document that holds none of the imported images.
  auto save = [&](std::vector<std::string> images) {
    Json chapters = Json::array();
    for (const std::string& image : images) {
      chapters.push_back({{"id", image}, {"html", ""}, {"md", ""}, {"image", image}});
    }
    Answer answer = call("doc:save", Json::array({{{"created", 1.0}, {"chapters", chapters}}}));
    EXPECT_EQ(answer.result, Json(true));
  };
  // A successful save is not enough to trash an original: the saved document has to hold its
  // image.
  save({});
  EXPECT_EQ(count("trash " + trashed.string()), 0);
  // The kept one is touched after its import: same size, modification
  // time a nanosecond later.
  std::filesystem::last_write_time(kept, std::filesystem::last_write_time(kept) + std::chrono::nanoseconds(1));
  save({keptImage, trashedImage});
  EXPECT_EQ(count("trash " + trashed.string()), 1);
  EXPECT_EQ(count("trash " + kept.string()), 0);
  EXPECT_TRUE(std::filesystem::exists(kept));
  // The first matching save used up both entries, so a repeat neither trashes the one file again
  // nor reconsiders the touched one.
  save({keptImage, trashedImage});
  EXPECT_EQ(count("trash " + trashed.string()), 1);
  EXPECT_EQ(count("trash " + kept.string()), 0);
}

TEST_F(CaptureImport, SettingOffAtImportMeansTheOriginalStays) {
  std::filesystem::path file = screenshot("shot.png", png);
  importAndWait(file, std::nullopt, std::nullopt);
  std::string image = events().at(0)["payload"]["image"];
  // Switched on after the import, which is too late for this file: it was not remembered, so the
  // save below finds nothing to trash.
  ASSERT_TRUE(call("settings:set", Json::array({{{"trashOriginals", true}}})).result);
  Json doc = {{"created", 1.0}, {"chapters", {{{"id", "a"}, {"html", ""}, {"md", ""}, {"image", image}}}}};
  EXPECT_EQ(call("doc:save", Json::array({doc})).result, Json(true));
  EXPECT_EQ(count("trash " + file.string()), 0);
  EXPECT_TRUE(std::filesystem::exists(file));
}

// A watcher whose sleeps and notifications the test drives.
struct DrivenWatch {
  // The callback the watcher passed to watchFolder. It stays empty until a folder is watched, and
  // tests read it that way.
  std::function<void(const FolderChange&)> changed;
  // Wake-ups that wait for runSleeps, oldest first.
  std::deque<std::function<void()>> sleepers;
  bool ended = false;
  std::vector<std::string> names;
  // Counts calls to watchFolder, including those for watches that have ended since.
  int watches = 0;

  ScreenshotWatcher::Operations operations() {
    ScreenshotWatcher::Operations ops;
    ops.listNames = [this](const std::filesystem::path&) { return names; };
    // Files count as created at 1000 and the clock below stands at 1001, so each file looks one
    // second old however long the test runs.
    ops.creationTime = [](const std::filesystem::path&) { return std::optional<double>(1000.0); };
    // A file that is missing has size 0 here instead of raising an exception.
    ops.fileSize = [](const std::filesystem::path& file) {
      std::error_code ec;
      auto size = std::filesystem::file_size(file, ec);
      return ec ? 0 : std::uint64_t(size);
    };
    ops.now = [] { return 1001.0; };
    ops.frontmostApplication = [] { return std::optional<std::string>(); };
    ops.lookUpPage = [](ScreenshotWatcher::PageQuestion, ScreenshotWatcher::LookupDone done) { done(std::nullopt); };
    // The duration is ignored. The wake-up is only queued, so no time passes for the watcher until
    // the test calls runSleeps.
    ops.sleep = [this](std::chrono::milliseconds, std::function<void()> wake) { sleepers.push_back(wake); };
    // Answers at once that the image is complete, so a test does not have to imitate a file that
    // is still being written.
    ops.holdsWholeImage = [](const std::filesystem::path&, std::function<void(bool)> done) { done(true); };
    ops.watchFolder = [this](const std::filesystem::path&, std::function<void(const FolderChange&)> onChange) {
      ++watches;
      changed = std::move(onChange);
      // Watching ends when this object is destroyed; its destructor sets the flag through which a
      // test sees that.
      struct Watch : FolderWatch {
        bool* ended;
        ~Watch() override { *ended = true; }
      };
      auto watch = std::make_unique<Watch>();
      watch->ended = &ended;
      return std::unique_ptr<FolderWatch>(std::move(watch));
    };
    return ops;
  }

  // Runs wake-ups until none are left. Each is taken off the queue before it is called, because it
  // may queue another sleep, which this same loop then runs.
  void runSleeps() {
    while (!sleepers.empty()) {
      auto wake = std::move(sleepers.front());
      sleepers.pop_front();
      wake();
    }
  }
};

TEST_F(CaptureImport, WatchedFolderFeedsTheImportUntilShutdown) {
  NativeApp::Config config;
  config.screenshotDir = dir / "shots";
  open(config);
  DrivenWatch watch;
  app->startCapture(watch.operations());
  EXPECT_EQ(call("init").result->at("screenshotDir"), (dir / "shots").string());

  screenshot("one.png", png);
  // The change passed on the next line is empty, so the new file has to be found through the
  // folder listing. The listing must therefore be set first.
  watch.names = {"one.png"};
  watch.changed({});
  watch.runSleeps();
  pumpUntil([&] { return !page.events.empty(); });
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0]["name"], "shot:new");

  // A wait still running at shutdown reports, and is imported while the
  // app lives.
  screenshot("two.png", png);
  watch.names = {"one.png", "two.png"};
  watch.changed({});
  // Shutdown falls between the change and the end of the wait. It ends the watch, but the wait
  // already queued goes on and still leads to an import.
  app->shutdown();
  EXPECT_TRUE(watch.ended);
  watch.runSleeps();
  pumpUntil([&] { return page.events.size() >= 2; });
  EXPECT_EQ(events().size(), 2u);

  // Once the app is gone, a report that is still under way does nothing.
  screenshot("three.png", png);
  open(config);
  DrivenWatch second;
  app->startCapture(second.operations());
  second.names = {"three.png"};
  second.changed({});
  // Cleared before the app is destroyed, so whatever arrives afterwards can only come from the
  // pending wait.
  page.events.clear();
  app.reset();
  second.runSleeps();
  pump();
  EXPECT_TRUE(page.events.empty());
}

// A folder in the data folder would import the store's own copies without
// end: it is not watched, and "init" says why for the settings.
TEST_F(CaptureImport, FolderInsideTheDataFolderIsNotWatched) {
  const std::filesystem::path root = dir / "root";
  struct Case {
    const char* what;
    std::filesystem::path folder;
    bool refused;
  };
  // "archive/../current" leads back into the data folder, so the path has to be resolved before it
  // is compared. "root-shots" begins with the same letters as "root" but lies beside it; comparing
  // the texts by prefix would refuse it wrongly.
  const Case cases[] = {
      {"the images folder", root / "current" / "images", true},
      {"the data folder itself", root, true},
      {"a folder below it, by a detour", root / "archive" / ".." / "current", true},
      {"a sibling whose name starts alike", dir / "root-shots", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is created first, so a refusal cannot be due to its absence.
    std::filesystem::create_directories(c.folder);
    NativeApp::Config config;
    config.screenshotDir = c.folder;
    open(config);
    DrivenWatch watch;
    app->startCapture(watch.operations());
    EXPECT_EQ(bool(watch.changed), !c.refused);
    Json init = *call("init").result;
    // A refused folder is still reported as the chosen one, with the reason beside it.
    EXPECT_EQ(init.at("screenshotDir"), c.folder.string());
    if (c.refused) {
      EXPECT_EQ(init.at("screenshotDirRefusal"), texts::screenshotDirInDataFolder);
    } else {
      EXPECT_FALSE(init.contains("screenshotDirRefusal"));
    }
  }
}

// Ten thousand chosen folders (a hand-made settings file) cost what the
// most a user follows costs: only the first ones are watched, and one is let
// go or refused without the others being looked at.
TEST_F(CaptureImport, OnlyTheFirstChosenFoldersAreWatched) {
  std::filesystem::create_directories(dir / "many");
  std::vector<std::string> chosen;
  for (int i = 0; i < 10000; ++i) chosen.push_back((dir / "many" / ("map " + std::to_string(i))).string());
  ASSERT_TRUE(store->setScreenshotFolders(chosen).ok());
  DrivenWatch watch;
  app->startCapture(watch.operations());
  // The watches are counted instead of timed, which shows that the remaining folders were not
  // tried.
  EXPECT_LE(watch.watches, int(::pagelark::CaptureImport::kMaxFolders));

  Answer status = call("desktop:status");
  ASSERT_TRUE(status.result);
  EXPECT_EQ(status.result->at("folders").size(), ::pagelark::CaptureImport::kMaxFolders);

  Answer removed = call("desktop:removeFolder", {chosen[0]});
  ASSERT_TRUE(removed.result) << removed.error.value_or("");
  const Json& folders = removed.result->at("folders");
  ASSERT_EQ(folders.size(), ::pagelark::CaptureImport::kMaxFolders);
  // With the first folder gone, the second moves to the front and one that was beyond the limit
  // comes into view, so the list is as long as before. That costs at most one new watch.
  EXPECT_EQ(folders[0]["path"], chosen[1]);
  EXPECT_LE(watch.watches, int(::pagelark::CaptureImport::kMaxFolders) + 1);
  // The settings keep the choices that are not watched: 9,999 of the 10,000 remain after the
  // removal.
  EXPECT_EQ(store->settings().screenshotFolders.size(), chosen.size() - 1);

  desktop.folderChoosers.push_back(dir / "one more");
  // A folder was picked in the chooser, yet the command fails on the limit and leaves the settings
  // as they were.
  EXPECT_EQ(call("desktop:addFolder").error, texts::tooManyScreenshotDirs);
  EXPECT_EQ(store->settings().screenshotFolders.size(), chosen.size() - 1);
}

// A folder the system will not let be watched (inotify refused) is told to
// the user once in the window, not only in the settings.
TEST_F(CaptureImport, AFolderThatCannotBeWatchedIsToldOnce) {
  ASSERT_TRUE(store->setScreenshotFolders({(dir / "shots").string()}).ok());
  std::filesystem::create_directories(dir / "shots");
  DrivenWatch watch;
  ScreenshotWatcher::Operations refused = watch.operations();
  // An empty pointer instead of a watch stands for the system's refusal.
  refused.watchFolder = [](const std::filesystem::path&, std::function<void(const FolderChange&)>) {
    return std::unique_ptr<FolderWatch>();
  };
  app->startCapture(refused);
  // Collects the notices from the events sent so far without clearing them. Comparing the whole
  // list therefore also catches a notice that is repeated.
  auto notices = [&] {
    std::vector<std::string> found;
    for (const Json& event : events()) {
      if (event["name"] == "doc:notice") found.push_back(event["payload"]["message"]);
    }
    return found;
  };
  const std::string first = std::string(texts::screenshotDirUnwatchable) + (dir / "shots").string();
  EXPECT_EQ(notices(), std::vector<std::string>{first});
  Answer status = call("desktop:status");
  ASSERT_TRUE(status.result);
  EXPECT_EQ(status.result->at("folders")[0]["state"], "unwatchable");

  // Another folder chosen: it is told of, the first not again.
  std::filesystem::create_directories(dir / "more");
  desktop.folderChoosers.push_back(dir / "more");
  ASSERT_TRUE(call("desktop:addFolder").result);
  EXPECT_EQ(notices(),
            (std::vector<std::string>{first, std::string(texts::screenshotDirUnwatchable) + (dir / "more").string()}));
}

TEST_F(CaptureImport, NoFolderNoWatcher) {
  DrivenWatch watch;
  app->startCapture(watch.operations());
  EXPECT_FALSE(watch.changed);
  EXPECT_EQ(call("init").result->at("screenshotDir"), "");
}

// "desktop:takeScreenshot": the window steps aside before the page is
// asked for, the page goes with the desktop tool's picture, and only a
// missing or failing tool is an answer the user reads.
TEST_F(CaptureImport, ScreenshotFromTheAppKeepsThePageBehindTheWindow) {
  struct Case {
    const char* what;
    DesktopScreenshot::Outcome outcome;
    std::optional<std::string> error;
    bool chapter;
    const char* windowAfter;
  };
  // Cancelling is a normal outcome: the call gets a result and no chapter is made. The window
  // comes back in each case, by revealWindow after a picture and by showWindow otherwise.
  const Case cases[] = {
      {"saved", DesktopScreenshot::Outcome::saved, std::nullopt, true, "revealWindow"},
      {"cancelled", DesktopScreenshot::Outcome::cancelled, std::nullopt, false, "showWindow"},
      {"no portal", DesktopScreenshot::Outcome::unavailable, std::string(texts::screenshotUnavailable), false,
       "showWindow"},
      {"failed", DesktopScreenshot::Outcome::failed, std::string(texts::screenshotFailed), false, "showWindow"},
  };
  NativeApp::Config config;
  config.screenshotDir = dir / "shots";
  open(config);
  DrivenWatch watch;
  ScreenshotWatcher::Operations ops = watch.operations();
  // A copy of the desktop actions at the moment the page is asked for. That it holds just
  // "hideWindow" proves both halves of the order: the window was hidden before, the picture was
  // taken after.
  std::vector<std::string> askedAfter;
  ops.lookUpPage = [&](ScreenshotWatcher::PageQuestion question, ScreenshotWatcher::LookupDone done) {
    askedAfter = desktop.actions;
    // There is no file yet when the question is put, so the time passed along is the clock's 1001
    // and not the 1000 that creationTime gives.
    EXPECT_EQ(question.fileCreated, std::optional<double>(1001.0));
    done(PageSource{"https://example.org/a", "Pagina A"});
  };
  app->startCapture(ops);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page.events.clear();
    desktop.actions.clear();
    askedAfter.clear();
    desktop.screenshots.push_back({c.outcome, c.outcome == DesktopScreenshot::Outcome::saved
                                                  ? screenshot("Schermafdruk.png", png)
                                                  : std::filesystem::path()});
    auto answer = std::make_shared<Answer>();
    app->handle("desktop:takeScreenshot", Json::array(), Reply([answer](const Json* result, const std::string* error) {
                  ++answer->count;
                  if (result) answer->result = *result;
                  if (error) answer->error = *error;
                }));
    pump();
    // Nothing is asked before the window had time to step aside.
    EXPECT_TRUE(askedAfter.empty());
    pumpUntil([&] { return answer->count > 0; }, true);
    // The answer to the call can come before the import has finished, so the event is waited for
    // separately.
    if (c.chapter) pumpUntil([&] { return !page.events.empty(); });
    pump();
    EXPECT_EQ(askedAfter, std::vector<std::string>{"hideWindow"});
    EXPECT_EQ(answer->error, c.error);
    EXPECT_EQ(answer->result.has_value(), !c.error);
    ASSERT_EQ(page.events.size(), c.chapter ? 1u : 0u);
    if (c.chapter) {
      EXPECT_EQ(page.events[0]["name"], "shot:new");
      EXPECT_EQ(page.events[0]["payload"]["url"], "https://example.org/a");
      EXPECT_EQ(page.events[0]["payload"]["pageTitle"], "Pagina A");
    }
    EXPECT_EQ(desktop.actions, (std::vector<std::string>{"hideWindow", "takeScreenshot", c.windowAfter}));
  }
}

}  // namespace
}  // namespace pagelark::testing
