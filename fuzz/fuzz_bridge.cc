// Any bytes as a bridge message body, against a store in a temporary folder
// with the desktop bound headless: nothing crashes or leaks, and every
// message is answered exactly once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/native_app.h"
#include "base/files.h"
#include "base/uuid.h"
#include "platform/glib_event_loop.h"
#include "platform/headless/headless_desktop.h"

namespace {

struct World {
  World() : out(std::fopen("/dev/null", "w")), desktop(out), page(out) {
    pagelark::AppStore::Options options;
    options.root = pagelark::files::tempDir() / ("pagelark-fuzz-" + pagelark::newUUID());
    auto opened = pagelark::AppStore::open(options);
    if (!opened) std::abort();
    app = std::make_unique<pagelark::NativeApp>(loop, desktop, *opened, pagelark::NativeApp::Config{});
    app->setPage(&page);
  }
  pagelark::GLibEventLoop loop;
  pagelark::JsonLineWriter out;
  pagelark::HeadlessDesktop desktop;
  pagelark::HeadlessPage page;
  std::unique_ptr<pagelark::NativeApp> app;
};

}  // namespace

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
  int answers = 0;
  world->app->receive(*body, pagelark::Reply([&answers](const pagelark::Json*, const std::string*) { ++answers; }));
  for (int i = 0; i < 1000 && answers == 0; ++i) world->loop.iterate(false);
  while (world->loop.iterate(false)) {
  }
  if (answers != 1) std::abort();
  return 0;
}
