#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/native_app.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "speech/speech_service.h"
#include "store/app_store.h"

// How both shells put the app together, so that the GTK window and the
// headless driver run the very same core.
namespace pagelark::wiring {

// The options both shells open the data folder with: the per-user data
// folder, this build's edition, the folder kept to this process, and `root`
// and `legacy` when a shell is told to use other folders.
AppStore::Options storeOptions(std::optional<std::filesystem::path> root = std::nullopt,
                               std::optional<std::filesystem::path> legacy = std::nullopt);

// The folder under the XDG cache home that holds what this machine keeps
// for the data folder `root` (the search index): one per data folder, named
// by a digest of its path, so two stores on one machine never share one.
std::filesystem::path machineFolder(const std::filesystem::path& root);

// Where the copies of the pictures of the data folder `root` sized for the
// page are kept: in its machine folder, as they are made again whenever
// they are missing.
std::filesystem::path previewCacheFolder(const std::filesystem::path& root);

struct AppOptions {
  // The watched folder; when absent, the one the desktop's screenshot tool
  // saves into (waited for when it does not exist yet).
  std::optional<std::filesystem::path> screenshotDir;
  // Changes the standard speech options (tool and model), for tests.
  std::function<void(SpeechService::Options&)> adjustSpeech;
  // Whether the text inside screenshots is read (Tesseract, Dutch and
  // English); the setting "recognizeText" can still switch it off.
  bool recognizeText = true;
};

// The app on `store` with this build's version, the screenshot folder and
// the speech service started. The shell then gives it its page and starts
// capture with the system's operations once it is ready.
std::unique_ptr<NativeApp> wireApp(EventLoop& loop, Desktop& desktop, std::shared_ptr<AppStore> store,
                                   AppOptions options = {});

}  // namespace pagelark::wiring
