// pagelark-headless: the app without a window, driven by JSON lines.
//
//   pagelark-headless --root DIR [--legacy DIR] [--screenshots DIR]
//                     [--speech-tool PATH]
//                     [--model-url URL --model-size N --model-sha256 HEX]
//                     [--script-runner PATH]
//
// It watches the screenshot folder (--screenshots, else the folder the
// desktop's screenshot tool saves into) and imports new screenshots as the
// app does; the page lookup runs PATH instead of /usr/bin/osascript.
//
// Prints {"ready":true} once started, or {"alert":TEXT} and exits 1 when the
// store cannot be opened. Each input line is one JSON object:
//   {"id":N,"body":B}        a bridge message; answered {"id":N,"result":R}
//                            or {"id":N,"error":TEXT}, possibly out of order
//   {"panel":"/path"|null}   the answer of the next save dialog
//   {"frontmost":"ID"|null}  what the frontmost-application query answers
// Events are printed as {"event":NAME,"payload":P} and desktop actions as
// {"platform":ACTION,...}. At end of input it waits at most 30 s for
// outstanding replies and exits 0.
//
// --speech-tool replaces the whisper.cpp tool locations with PATH alone; the
// three --model-* options replace the model's build settings.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "app/native_app.h"
#include "base/build_config.h"
#include "capture/screenshot_folder.h"
#include "platform/gio_services.h"
#include "platform/glib_event_loop.h"
#include "platform/headless/headless_desktop.h"

using namespace pagelark;

namespace {

struct Arguments {
  std::optional<std::filesystem::path> root;
  std::optional<std::filesystem::path> legacy;
  std::optional<std::filesystem::path> screenshots;
  std::optional<std::filesystem::path> speechTool;
  std::optional<std::string> modelUrl;
  std::optional<std::int64_t> modelSize;
  std::optional<std::string> modelSha256;
  std::filesystem::path scriptRunner = browser::defaultScriptRunner;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "pagelark-headless: %s\n"
               "usage: pagelark-headless --root DIR [--legacy DIR] [--screenshots DIR]\n"
               "                         [--speech-tool PATH]\n"
               "                         [--model-url URL --model-size N --model-sha256 HEX]\n"
               "                         [--script-runner PATH]\n",
               message);
  std::exit(2);
}

Arguments parseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value for " + flag).c_str());
      return argv[++i];
    };
    if (flag == "--root") {
      args.root = value();
    } else if (flag == "--legacy") {
      args.legacy = value();
    } else if (flag == "--screenshots") {
      args.screenshots = value();
    } else if (flag == "--speech-tool") {
      args.speechTool = value();
    } else if (flag == "--model-url") {
      args.modelUrl = value();
    } else if (flag == "--model-size") {
      std::string text = value();
      char* end = nullptr;
      errno = 0;
      long long size = std::strtoll(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || errno != 0 || size < 0) usage("--model-size needs a byte count");
      args.modelSize = size;
    } else if (flag == "--model-sha256") {
      args.modelSha256 = value();
    } else if (flag == "--script-runner") {
      args.scriptRunner = value();
    } else {
      usage(("unknown option " + flag).c_str());
    }
  }
  if (!args.root) usage("--root is required");
  return args;
}

// Drives one NativeApp from stdin lines on the main loop.
class Driver {
 public:
  Driver(GLibEventLoop& loop, NativeApp& app, HeadlessDesktop& desktop, JsonLineWriter& out)
      : loop_(loop), app_(app), desktop_(desktop), out_(out) {}

  void line(const std::string& text) {
    std::optional<Json> message = parseJson(text);
    if (!message || !message->is_object()) {
      std::fprintf(stderr, "pagelark-headless: ignoring a line that is not a JSON object\n");
      return;
    }
    if (message->contains("body")) {
      Json id = message->value("id", Json());
      ++outstanding_;
      app_.receive((*message)["body"], Reply([this, id](const Json* result, const std::string* error) {
        Json answer = Json::object();
        answer["id"] = id;
        if (result) {
          answer["result"] = *result;
        } else {
          answer["error"] = *error;
        }
        out_.write(answer);
        --outstanding_;
        if (inputEnded_ && outstanding_ == 0) loop_.quit();
      }));
    } else if (message->contains("panel")) {
      const Json& panel = (*message)["panel"];
      desktop_.queueSavePanel(panel.is_string() ? std::optional<std::filesystem::path>(panel.get<std::string>())
                                                : std::nullopt);
    } else if (message->contains("frontmost")) {
      const Json& id = (*message)["frontmost"];
      desktop_.setFrontmost(id.is_string() ? std::optional<std::string>(id.get<std::string>()) : std::nullopt);
    } else {
      std::fprintf(stderr, "pagelark-headless: ignoring a line without body, panel or frontmost\n");
    }
  }

  void endOfInput() {
    inputEnded_ = true;
    if (outstanding_ == 0) {
      loop_.quit();
      return;
    }
    loop_.postDelayed(std::chrono::seconds(30), [this] { loop_.quit(); });
  }

 private:
  GLibEventLoop& loop_;
  NativeApp& app_;
  HeadlessDesktop& desktop_;
  JsonLineWriter& out_;
  int outstanding_ = 0;
  bool inputEnded_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args = parseArguments(argc, argv);
  JsonLineWriter out(stdout);

  AppStore::Options options;
  options.root = args.root;
  options.legacyRoot = args.legacy;
  options.appSupport = gio::userDataDir();
  options.preview = std::strcmp(PAGELARK_APP_ID, PAGELARK_PREVIEW_APP_ID) == 0;
  Result<std::shared_ptr<AppStore>> store = AppStore::open(options);
  if (!store) {
    out.write(Json{{"alert", store.error().description()}});
    return 1;
  }

  GLibEventLoop loop;
  HeadlessDesktop desktop(out);
  HeadlessPage page(out);
  NativeApp::Config config;
  config.version = PAGELARK_VERSION;
  config.screenshotDir =
      args.screenshots ? *args.screenshots : resolveScreenshotFolder(currentScreenshotFolderSettings());
  NativeApp app(loop, desktop, *store, config);
  app.setPage(&page);

  SpeechService::Options speech = SpeechService::standardOptions((*store)->root());
  if (args.speechTool) speech.toolPaths = {*args.speechTool};
  if (args.modelUrl) speech.model.url = *args.modelUrl;
  if (args.modelSize) speech.model.size = *args.modelSize;
  if (args.modelSha256) speech.model.sha256 = *args.modelSha256;
  app.startSpeech(std::move(speech));
  desktop.onQuit([&loop] { loop.post([&loop] { loop.quit(); }); });
  // Watching starts before "ready": what is in the folder by then is old.
  app.startCapture(ScreenshotWatcher::systemOperations(loop, desktop, args.scriptRunner));

  Driver driver(loop, app, desktop, out);
  auto poster = loop.poster();
  std::thread([poster, &driver] {
    std::string text;
    while (std::getline(std::cin, text)) {
      if (text.empty()) continue;
      poster->post([&driver, text] { driver.line(text); });
    }
    poster->post([&driver] { driver.endOfInput(); });
  }).detach();

  out.write(Json{{"ready", true}});
  loop.run();
  app.shutdown();
  std::fflush(stdout);
  // Workers may still be blocked on processes or the stdin reader; they are
  // not joined, so leave without running static destructors under them.
  std::_Exit(0);
}
