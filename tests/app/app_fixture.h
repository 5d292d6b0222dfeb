#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/native_app.h"
#include "os/glib_event_loop.h"
#include "store/store_fixture.h"
#include "test_support.h"

namespace pagelark::testing {

// A desktop that records what it was asked to do.
class FakeDesktop : public Desktop {
 public:
  std::vector<std::string> actions;  // "openURL https://...", "trash /x", ...
  std::deque<std::optional<Path>> savePanels;
  std::optional<std::string> frontmost;
  bool clipboardImageLoads = true;
  std::optional<Status> trashResult;

  void openURL(const std::string& url) override { actions.push_back("openURL " + url); }
  void openFile(const Path& path) override { actions.push_back("openFile " + path.string()); }
  void reveal(const Path& path, OnFailure) override { actions.push_back("reveal " + path.string()); }
  Status trash(const Path& path) override {
    actions.push_back("trash " + path.string());
    if (trashResult) return *trashResult;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return {};
  }
  Status setClipboard(const std::string& text, const std::string& html) override {
    if (refuseClipboard) {
      actions.push_back("clipboard refused");
      return fileError(FileError::unsupported);
    }
    actions.push_back("clipboard");
    clipboardText = text;
    clipboardHtml = html;
    return {};
  }
  std::string clipboardImageBytes;
  // The clipboard refuses text and HTML when set.
  bool refuseClipboard = false;
  void setClipboardImage(std::string bytes, const Path& source, std::function<void(bool)> done) override {
    if (!clipboardImageLoads) return done(false);
    clipboardImageBytes = std::move(bytes);
    actions.push_back("clipboardImage " + source.string());
    done(true);
  }
  // What the clipboard holds as an image (PNG bytes), if anything.
  std::optional<std::string> clipboardPNG;
  void readClipboardImage(std::function<void(std::optional<std::string>)> done) override {
    actions.push_back("readClipboardImage");
    done(clipboardPNG);
  }
  void showWindow() override { actions.push_back("showWindow"); }
  void revealWindow() override { actions.push_back("revealWindow"); }
  void hideWindow() override { actions.push_back("hideWindow"); }
  void quit() override { actions.push_back("quit"); }
  void chooseSavePath(const SaveDialogRequest& request,
                      std::function<void(std::optional<Path>)> done) override {
    lastSaveRequest = request;
    std::optional<Path> answer;
    if (!savePanels.empty()) {
      answer = savePanels.front();
      savePanels.pop_front();
    }
    actions.push_back("savePanel " + request.suggestedName);
    done(answer);
  }
  std::deque<std::optional<Path>> folderChoosers;
  void chooseFolder(const std::string& title, std::function<void(std::optional<Path>)> done) override {
    std::optional<Path> answer;
    if (!folderChoosers.empty()) {
      answer = folderChoosers.front();
      folderChoosers.pop_front();
    }
    actions.push_back("folderChooser " + title);
    done(answer);
  }
  void chooseOpenPath(const OpenDialogRequest& request,
                      std::function<void(std::optional<Path>)> done) override {
    std::optional<Path> answer;
    if (!openPanels.empty()) {
      answer = openPanels.front();
      openPanels.pop_front();
    }
    actions.push_back("openPanel " + request.title);
    done(answer);
  }
  std::optional<std::string> frontmostApplication() override { return frontmost; }

  std::deque<std::optional<Path>> openPanels;
  std::string clipboardText, clipboardHtml;
  std::optional<SaveDialogRequest> lastSaveRequest;
};

// A page that keeps every event sent to it as {"name","payload"}.
class RecordingPage : public PagePort {
 public:
  std::vector<Json> events;
  void sendEvent(std::string_view name, const Json& payload) override {
    events.push_back(Json{{"name", name}, {"payload", payload}});
  }
};

// What one bridge request was answered with.
struct Answer {
  int count = 0;
  std::optional<Json> result;
  std::optional<std::string> error;
};

// A NativeApp on a real store in a temporary folder and the GLib loop.
class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open(NativeApp::Config config = {}) {
    app.reset();
    store = testing::openStore(dir / "root");
    ASSERT_TRUE(store);
    app = std::make_unique<NativeApp>(loop, desktop, store, std::move(config));
    app->setPage(&page);
  }

  // Sends a message body and runs the loop until it is answered.
  Answer send(const Json& body) {
    auto answer = std::make_shared<Answer>();
    app->receive(body, Reply([answer](const Json* result, const std::string* error) {
      ++answer->count;
      if (result) answer->result = *result;
      if (error) answer->error = *error;
    }));
    pumpUntil([&] { return answer->count > 0; });
    pump();
    return *answer;
  }

  Answer call(const std::string& method, Json args = Json::array()) {
    return send(Json{{"method", method}, {"args", std::move(args)}});
  }

  // Runs the loop until `done` holds or the time is up.
  template <class F>
  void pumpUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      if (!loop.iterate(false)) g_usleep(1000);
    }
  }

  void pump() {
    while (loop.iterate(false)) {
    }
  }

  // Imports as the watcher's report does; the file is read on a worker, so
  // this waits until the store holds one more image.
  void importAndSettle(const std::filesystem::path& file, std::optional<std::string> url = std::nullopt,
                       std::optional<std::string> title = std::nullopt) {
    auto stored = [&] {
      std::error_code ec;
      auto entries = std::filesystem::directory_iterator(store->imagesFolder(), ec);
      return ec ? 0 : std::distance(entries, std::filesystem::directory_iterator());
    };
    auto before = stored();
    app->importWatchedImage(file, std::move(url), std::move(title));
    pumpUntil([&] { return stored() > before; });
    pump();
  }

  TempDir dir;
  GLibEventLoop loop;
  FakeDesktop desktop;
  RecordingPage page;
  std::shared_ptr<AppStore> store;
  std::unique_ptr<NativeApp> app;
};

}  // namespace pagelark::testing
