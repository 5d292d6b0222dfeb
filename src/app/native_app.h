#pragma once

#include <ctime>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/reply.h"
#include "base/json.h"
#include "base/lifetime.h"
#include "capture/screenshot_watcher.h"
#include "platform/desktop.h"
#include "platform/event_loop.h"
#include "speech/speech_service.h"
#include "store/app_store.h"

namespace pagelark {

// The application core: owns the store and the app state, answers the
// page's bridge requests and writes events into the page. It lives on the
// main loop; the GTK shell and the headless driver each bind it to their
// desktop.
class NativeApp {
 public:
  struct Config {
    // The application's version; empty means the fallback version.
    std::string version;
    // The watched screenshot folder; empty when there is no watcher.
    std::filesystem::path screenshotDir;
  };

  NativeApp(EventLoop& loop, Desktop& desktop, std::shared_ptr<AppStore> store, Config config);
  ~NativeApp();
  NativeApp(const NativeApp&) = delete;
  NativeApp& operator=(const NativeApp&) = delete;

  // The page events go to; null while there is none.
  void setPage(WebPage* page) { page_ = page; }

  // A message from the page: validated now, handled in a task of its own on
  // the main loop, answered exactly once through `reply`.
  void receive(Json body, Reply reply);

  // Runs one bridge method. Unknown methods fail with the unsupported-feature
  // error; a method's exception never escapes as anything but an error text.
  void handle(const std::string& method, const Json& args, Reply reply);

  // Writes an event into the page; never fails towards the caller.
  void emit(std::string_view name, const Json& payload);

  // The application is about to end.
  void shutdown();

  // An original screenshot file waiting to be moved to the Trash once a
  // saved document contains the image imported from it.
  struct PendingOriginal {
    std::filesystem::path original;
    std::int64_t size = 0;
    // The modification time at full precision; a file rewritten within the
    // same second is a different file.
    timespec modified{};
  };

  // Remembers that image `imageName` was imported from `original`, which
  // "doc:save" then trashes if it is still the same file. Nothing is
  // remembered when the file's attributes cannot be read. The caller decides
  // whether originals are to be trashed at all (the setting at import time).
  void rememberOriginal(const std::string& imageName, const std::filesystem::path& original);
  const std::map<std::string, PendingOriginal>& pendingTrash() const { return pendingTrash_; }

  // Starts watching Config::screenshotDir with `operations`; every
  // screenshot the watcher reports goes to importWatchedImage. Nothing is
  // watched when there is no folder. Called once, after start-up.
  void startCapture(ScreenshotWatcher::Operations operations);

  // Copies a reported screenshot into the store, remembers the file for
  // the Trash when trashOriginals is on, tells the page ("shot:new") and
  // brings the window forward. A failure becomes an "import:error" event
  // and leaves the window alone.
  void importWatchedImage(const std::filesystem::path& file, std::optional<std::string> sourceURL,
                          std::optional<std::string> pageTitle);

  // Creates the speech service; its download progress reaches the page as
  // "speech:progress" events.
  void startSpeech(SpeechService::Options options);
  SpeechService* speech() { return speech_.get(); }

  AppStore& store() { return *store_; }
  const std::shared_ptr<AppStore>& sharedStore() const { return store_; }

 private:
  using Method = void (NativeApp::*)(const Json& args, const Reply& reply);
  struct MethodEntry {
    std::string_view name;
    Method method;
  };
  static const MethodEntry methods_[];

  // Export commands (export_commands.cc): the payload is the first
  // argument; the two file exports ask where to save and reveal the file.
  void exportMarkdown(const Json& args, const Reply& reply);
  void copyAll(const Json& args, const Reply& reply);
  void exportPDF(const Json& args, const Reply& reply);

  void init(const Json& args, const Reply& reply);

  // Document, image, settings, window and quit commands.
  void saveDocument(const Json& args, const Reply& reply);
  void newDocument(const Json& args, const Reply& reply);
  void pasteImage(const Json& args, const Reply& reply);
  void deleteImage(const Json& args, const Reply& reply);
  void openURL(const Json& args, const Reply& reply);
  void openImage(const Json& args, const Reply& reply);
  void copyImage(const Json& args, const Reply& reply);
  void setSettings(const Json& args, const Reply& reply);
  void openArchive(const Json& args, const Reply& reply);
  void hideWindow(const Json& args, const Reply& reply);
  void quit(const Json& args, const Reply& reply);
  // Trashes the remembered originals of the images `document` uses.
  void trashSavedOriginals(const NoteDocument& document);

  // speech_commands.cc
  void speechStatus(const Json& args, const Reply& reply);
  void speechMic(const Json& args, const Reply& reply);
  void speechDownload(const Json& args, const Reply& reply);
  void speechTranscribe(const Json& args, const Reply& reply);

  EventLoop& loop_;
  Desktop& desktop_;
  std::shared_ptr<AppStore> store_;
  Config config_;
  WebPage* page_ = nullptr;
  std::map<std::string, PendingOriginal> pendingTrash_;
  std::shared_ptr<ScreenshotWatcher> watcher_;
  std::shared_ptr<SpeechService> speech_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
