// Any bytes as a bridge message body, against a store in a temporary folder
// with the desktop bound headless: nothing crashes or leaks, and every
// message is answered exactly once. Every save dialog is answered with a
// file in a scratch folder, so the exports really run, zip and PDF alike.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/native_app.h"
#include "base/files.h"
#include "base/uuid.h"
#include "fuzz_store.h"
#include "os/glib_event_loop.h"
#include "shell/headless/headless_desktop.h"

namespace {

struct World {
  World() : out(std::fopen("/dev/null", "w")), desktop(out), page(out) {
    app = std::make_unique<pagelark::NativeApp>(loop, desktop, openFuzzStore(), pagelark::NativeApp::Config{});
    app->setPage(&page);
    destination = pagelark::files::tempDir() / ("pagelark-fuzz-out-" + pagelark::newUUID());
    if (!pagelark::files::createDirectories(destination)) std::abort();
  }
  std::filesystem::path destination;
  pagelark::GLibEventLoop loop;
  pagelark::JsonLineWriter out;
  pagelark::HeadlessDesktop desktop;
  pagelark::HeadlessPage page;
  std::unique_ptr<pagelark::NativeApp> app;
};

}  // namespace

// Fontconfig keeps its configuration and font caches for the life of the
// process and never frees them; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto body = pagelark::parseJson(text);
  if (!body) return 0;
  // Requests that would end the process or wait on the outside world are
  // not what this target explores.
  if (body->is_object() && body->contains("method") && (*body)["method"].is_string()) {
    std::string method = (*body)["method"];
    if (method == "app:quit" || method.starts_with("speech:")) return 0;
  }
  world->desktop.fileDialogs.push_back(world->destination / "export");
  int answers = 0;
  // Moved, never copied: a copy recurses once per level of nesting.
  world->app->receive(std::move(*body),
                      pagelark::Reply([&answers](const pagelark::Json*, const std::string*) { ++answers; }));
  // Exports, pasted images, searches and archive reads answer from worker
  // threads; a reply that never comes shows as a libFuzzer time-out.
  while (answers == 0) world->loop.iterate(true);
  while (world->loop.iterate(false)) {}
  if (answers != 1) std::abort();
  // A dialog answer the request did not use must not go to the next one.
  world->desktop.fileDialogs.clear();
  pagelark::files::removeAllQuietly(world->destination / "export");
  return 0;
}
