// pagelark-headless: the app without a window, driven by JSON lines.
//
//   pagelark-headless --root DIR [--legacy DIR] [--screenshots DIR]
//                     [--speech-tool PATH]
//                     [--model-url URL --model-size N --model-sha256 HEX]
//                     [--script-runner PATH] [--page-lookup linux|script]
//
// It watches the screenshot folder (--screenshots, else the folder the
// desktop's screenshot tool saves into) and imports new screenshots as the
// app does; the page lookup runs PATH instead of /usr/bin/osascript, or with
// --page-lookup linux asks the browser link (and the accessibility tree
// when the settings allow it) as the desktop app does.
//
// Prints {"ready":true} once started, or {"alert":TEXT} and exits 1 when the
// store cannot be opened. Each input line is one JSON object:
//   {"id":N,"body":B}        a bridge message; answered {"id":N,"result":R}
//                            or {"id":N,"error":TEXT}, possibly out of order
//   {"panel":"/path"|null}   the answer of the next file dialog (save or open)
//   {"folder":"/path"|null}  the answer of the next folder chooser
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

#include "app/bridge.h"
#include "app/native_app.h"
#include "app/wiring.h"
#include "capture/applescript_lookup.h"
#include "os/browser_link_setup.h"
#include "os/glib_event_loop.h"
#include "os/system_capture.h"
#include "shell/headless/headless_desktop.h"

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
  std::filesystem::path scriptRunner = applescript::defaultRunner;
  bool linuxLookup = false;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "pagelark-headless: %s\n"
               "usage: pagelark-headless --root DIR [--legacy DIR] [--screenshots DIR]\n"
               "                         [--speech-tool PATH]\n"
               "                         [--model-url URL --model-size N --model-sha256 HEX]\n"
               "                         [--script-runner PATH] [--page-lookup linux|script]\n",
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
    } else if (flag == "--page-lookup") {
      std::string kind = value();
      if (kind == "linux") {
        args.linuxLookup = true;
      } else if (kind != "script") {
        usage("--page-lookup takes linux or script");
      }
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
    // A body nested deeper than a request may be is left out while the line
    // is read, and the call is answered as the invalid request it is.
    bool pruned = false;
    std::optional<Json> message = parseJsonPruned(text, bridge::maxNesting + 1, pruned);
    if (!message || !message->is_object()) {
      std::fprintf(stderr, "pagelark-headless: ignoring a line that is not a JSON object\n");
      return;
    }
    if (pruned && message->contains("body")) (*message)["body"] = nullptr;
    if (message->contains("body")) {
      // Only a plain id is echoed: a nested one would be copied and printed
      // level by level.
      auto found = message->find("id");
      Json id = found != message->end() && !found->is_structured() ? *found : Json();
      ++outstanding_;
      app_.receive(std::move((*message)["body"]), Reply([this, id](const Json* result, const std::string* error) {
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
      desktop_.fileDialogs.push_back(panel.is_string() ? std::optional<std::filesystem::path>(panel.get<std::string>())
                                                       : std::nullopt);
    } else if (message->contains("folder")) {
      const Json& folder = (*message)["folder"];
      desktop_.folderChoosers.push_back(
          folder.is_string() ? std::optional<std::filesystem::path>(folder.get<std::string>()) : std::nullopt);
    } else if (message->contains("frontmost")) {
      const Json& id = (*message)["frontmost"];
      desktop_.frontmost = (id.is_string() ? std::optional<std::string>(id.get<std::string>()) : std::nullopt);
    } else {
      std::fprintf(stderr, "pagelark-headless: ignoring a line without body, panel, folder or frontmost\n");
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

  Result<std::shared_ptr<AppStore>> store = AppStore::open(wiring::storeOptions(args.root, args.legacy));
  if (!store) {
    out.write(Json{{"alert", store.error().description()}});
    return 1;
  }

  GLibEventLoop loop;
  HeadlessDesktop desktop(out);
  HeadlessPage page(out);
  wiring::AppOptions options;
  options.screenshotDir = args.screenshots;
  options.adjustSpeech = [&args](SpeechService::Options& speech) {
    if (args.speechTool) speech.toolPaths = {*args.speechTool};
    if (args.modelUrl) speech.model.url = *args.modelUrl;
    if (args.modelSize) speech.model.size = *args.modelSize;
    if (args.modelSha256) speech.model.sha256 = *args.modelSha256;
  };
  std::unique_ptr<NativeApp> app = wiring::wireApp(loop, desktop, *store, std::move(options));
  app->setPage(&page);
  app->setBrowserLinkSetup(std::make_shared<SystemBrowserLinkSetup>(SystemBrowserLinkSetup::standardPlaces()));
  desktop.onQuit = [&loop] { loop.post([&loop] { loop.quit(); }); };
  // Watching starts before "ready": what is in the folder by then is old.
  if (args.linuxLookup) {
    desktop.useDisplayForFrontmost();
    linuxpage::Options lookup;
    lookup.pageReader = linuxpage::defaultPageReader();
    AppStore& appStore = app->store();
    app->startCapture(linuxCaptureOperations(loop, desktop, std::move(lookup),
                                             [&appStore] { return appStore.settings().accessibilityLookup; }));
  } else {
    app->startCapture(systemCaptureOperations(loop, desktop, args.scriptRunner));
  }

  Driver driver(loop, *app, desktop, out);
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
  app->shutdown();
  std::fflush(stdout);
  // Workers may still be blocked on processes or the stdin reader; they are
  // not joined, so leave without running static destructors under them.
  std::_Exit(0);
}
