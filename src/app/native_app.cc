#include "app/native_app.h"

#include "base/files.h"
#include "base/texts.h"

namespace pagelark {

namespace {

// A watched folder in the data folder would import the store's own copies
// of every screenshot, and then the copies of those, without end.
NativeApp::Config checked(NativeApp::Config config, const AppStore& store) {
  if (!config.screenshotDir.empty() && files::isInside(config.screenshotDir, store.root())) {
    config.screenshotDirRefusal = std::string(texts::screenshotDirInDataFolder);
  }
  // The shells name this machine's folder (wiring::machineFolder); an app
  // made without one keeps its caches beside the data folder, never in it.
  if (config.machineFolder.empty()) {
    config.machineFolder = store.root().parent_path() / (store.root().filename().string() + ".machine");
  }
  return config;
}

}  // namespace

NativeApp::NativeApp(EventLoop& loop, Desktop& desktop, std::shared_ptr<AppStore> store, Config config)
    : desktop_(desktop),
      store_(std::move(store)),
      config_(checked(std::move(config), *store_)),
      dispatcher_(loop),
      flush_(loop, events_),
      texts_(loop, *store_, desktop, events_, config_.makeRecognizer),
      archive_(loop, desktop, *store_, events_, config_.machineFolder),
      synced_(loop, *store_, events_, flush_, archive_),
      documents_(*store_, desktop, originals_, events_, config_, archive_),
      images_(loop, *store_, desktop, texts_),
      imageEdits_(loop, *store_, texts_),
      appCommands_(*store_, desktop, texts_, [this] { requestQuit(); }),
      exports_(loop, desktop, *store_, events_),
      speech_(loop, events_, desktop, *store_),
      browserLink_(loop, desktop, *store_),
      capture_(loop, *store_, desktop, originals_, texts_, events_, config_),
      desktopCommands_(*store_, desktop, capture_, config_) {
  documents_.registerWith(dispatcher_);
  images_.registerWith(dispatcher_);
  imageEdits_.registerWith(dispatcher_);
  appCommands_.registerWith(dispatcher_);
  flush_.registerWith(dispatcher_);
  exports_.registerWith(dispatcher_);
  archive_.registerWith(dispatcher_);
  speech_.registerWith(dispatcher_);
  browserLink_.registerWith(dispatcher_);
  desktopCommands_.registerWith(dispatcher_);
  texts_.registerWith(dispatcher_);
  // A screenshot's text is found by the search once it is stored.
  texts_.onStored([this] { archive_.currentSaved(); });
}

NativeApp::~NativeApp() = default;

void NativeApp::requestQuit() {
  flush_.request([this] {
    quitFlushed_ = true;
    desktop_.quit();
  });
}

void NativeApp::flushBeforeEnd(std::function<void()> then) {
  if (quitFlushed_) return then();
  flush_.request(std::move(then));
}

void NativeApp::shutdown() {
  capture_.stop();
  speech_.shutdown();
  texts_.shutdown();
}

}  // namespace pagelark
