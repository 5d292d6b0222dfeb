#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/native_app.h"
#include "manual_event_loop.h"
#include "shell/headless/recording_desktop.h"
#include "store/store_fixture.h"
#include "test_support.h"

namespace pagelark::testing {

// The recording desktop, with a Trash that only removes the file.
class FakeDesktop : public RecordingDesktop {
 public:
  FakeDesktop() {
    trashWith = [](const Path& path) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      return Status{};
    };
  }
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

// A NativeApp on a real store in a temporary folder and a loop the test
// drives by hand (virtual clock, workers that run when the test pumps).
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
    // What the answer set going runs too; work on a worker waits.
    loop.runReady();
    return *answer;
  }

  Answer call(const std::string& method, Json args = Json::array()) {
    return send(Json{{"method", method}, {"args", std::move(args)}});
  }

  // Runs the loop, its workers included, until `done` holds; the clock
  // stands still unless `passTime` lets it move on to the next timer.
  template <class F>
  void pumpUntil(F done, bool passTime = false) {
    loop.runUntil(done, passTime);
  }

  // Runs what is ready and the workers, with the clock standing still.
  void pump() { loop.settle(); }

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
  ManualEventLoop loop;
  FakeDesktop desktop;
  RecordingPage page;
  std::shared_ptr<AppStore> store;
  std::unique_ptr<NativeApp> app;
};

}  // namespace pagelark::testing
