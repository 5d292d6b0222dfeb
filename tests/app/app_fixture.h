#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/native_app.h"
#include "platform/glib_event_loop.h"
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
  void reveal(const Path& path) override { actions.push_back("reveal " + path.string()); }
  Status trash(const Path& path) override {
    actions.push_back("trash " + path.string());
    if (trashResult) return *trashResult;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return {};
  }
  Status setClipboard(const std::string& text, const std::string& html) override {
    actions.push_back("clipboard");
    clipboardText = text;
    clipboardHtml = html;
    return {};
  }
  bool setClipboardImage(const Path& path) override {
    if (!clipboardImageLoads) return false;
    actions.push_back("clipboardImage " + path.string());
    return true;
  }
  void showWindow() override { actions.push_back("showWindow"); }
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
  std::optional<std::string> frontmostApplication() override { return frontmost; }

  std::string clipboardText, clipboardHtml;
  std::optional<SaveDialogRequest> lastSaveRequest;
};

// A page that keeps every script written into it.
class RecordingPage : public WebPage {
 public:
  std::vector<std::string> scripts;
  void evaluateScript(const std::string& script) override { scripts.push_back(script); }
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
    AppStore::Options options;
    options.root = dir / "root";
    auto opened = AppStore::open(options);
    ASSERT_TRUE(opened.ok()) << opened.error().description();
    store = *opened;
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

  TempDir dir;
  GLibEventLoop loop;
  FakeDesktop desktop;
  RecordingPage page;
  std::shared_ptr<AppStore> store;
  std::unique_ptr<NativeApp> app;
};

}  // namespace pagelark::testing
