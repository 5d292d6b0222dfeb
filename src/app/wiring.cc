#include "app/wiring.h"

#include <glib.h>

#include <cstring>

#include "base/build_config.h"
#include "base/files.h"
#include "base/glib_handles.h"
#include "capture/screenshot_folder.h"
#include "ocr/tesseract_recognizer.h"

namespace pagelark::wiring {

AppStore::Options storeOptions(std::optional<std::filesystem::path> root, std::optional<std::filesystem::path> legacy) {
  AppStore::Options options;
  options.root = std::move(root);
  options.legacyRoot = std::move(legacy);
  options.appSupport = g_get_user_data_dir();
  options.preview = std::strcmp(PAGELARK_APP_ID, PAGELARK_PREVIEW_APP_ID) == 0;
  options.exclusive = true;
  return options;
}

std::filesystem::path machineFolder(const std::filesystem::path& root) {
  constexpr size_t kDigestChars = 32;
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, root.lexically_normal().c_str(), -1);
  std::string name(digest, kDigestChars);
  g_free(digest);
  return std::filesystem::path(g_get_user_cache_dir()) / "pagelark" / name;
}

std::filesystem::path previewCacheFolder(const std::filesystem::path& root) { return machineFolder(root) / "previews"; }

std::unique_ptr<NativeApp> wireApp(EventLoop& loop, Desktop& desktop, std::shared_ptr<AppStore> store,
                                   AppOptions options) {
  AppConfig config;
  config.version = PAGELARK_VERSION;
  // The folder the desktop's screenshot tool saves into, for the watcher and
  // for "init"; the one it will make, when it has not yet, is waited for.
  if (options.screenshotDir) {
    config.screenshotDir = *options.screenshotDir;
  } else {
    // The tool's own folder when it exists, else the Desktop while it is
    // awaited (resolveScreenshotFolder's rule, with the tool's settings read
    // once).
    ScreenshotFolderSettings folders = currentScreenshotFolderSettings();
    std::optional<std::filesystem::path> preferred = preferredScreenshotFolder(folders);
    if (preferred && files::exists(*preferred)) {
      config.screenshotDir = *preferred;
    } else {
      config.screenshotDir = folders.desktopDir;
      if (preferred && *preferred != config.screenshotDir) config.awaitedScreenshotDir = *preferred;
    }
  }
  // The login entry starts the desktop app, which lies beside either shell.
  config.appId = PAGELARK_APP_ID;
  config.machineFolder = machineFolder(store->root());
  if (glib::Text self{g_file_read_link("/proc/self/exe", nullptr)}) {
    std::filesystem::path program = std::filesystem::path(self.get()).parent_path() / "pagelark";
    if (files::exists(program)) {
      config.program = program;
      config.toggleCommand = glib::str(glib::Text(g_shell_quote(program.c_str()))) + " --toggle";
    }
  }
  config.autostartFile =
      std::filesystem::path(g_get_user_config_dir()) / "autostart" / (std::string(PAGELARK_APP_ID) + ".desktop");
  if (options.recognizeText) {
    config.makeRecognizer = []() -> Result<std::unique_ptr<ocr::TextRecognizer>> {
      auto recognizer = ocr::TesseractRecognizer::create();
      if (!recognizer) return recognizer.error();
      return std::unique_ptr<ocr::TextRecognizer>(std::move(*recognizer));
    };
  }
  SpeechService::Options speech = SpeechService::standardOptions(store->root());
  if (options.adjustSpeech) options.adjustSpeech(speech);
  auto app = std::make_unique<NativeApp>(loop, desktop, std::move(store), std::move(config));
  // Its download progress reaches the page as "speech:progress"; the app
  // ends the service in shutdown().
  app->startSpeech(std::move(speech));
  // Texts missing from an earlier run (ended early, or OCR was off) are
  // read again, on the idle worker.
  app->startTextRecognition();
  // Another machine's changes, brought by a sync engine, appear while the
  // app runs.
  app->watchDataFolder();
  return app;
}

}  // namespace pagelark::wiring
