#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_commands.h"
#include "app/app_config.h"
#include "app/archive_commands.h"
#include "app/browser_link_commands.h"
#include "app/capture_import.h"
#include "app/desktop_commands.h"
#include "app/dispatcher.h"
#include "app/document_commands.h"
#include "app/export_commands.h"
#include "app/image_commands.h"
#include "app/image_edit_commands.h"
#include "app/originals_trash.h"
#include "app/page_events.h"
#include "app/page_flush.h"
#include "app/reply.h"
#include "app/speech_commands.h"
#include "app/synced_folder.h"
#include "app/text_recognition.h"
#include "base/json.h"
#include "capture/screenshot_watcher.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "ports/page.h"
#include "speech/speech_service.h"
#include "store/app_store.h"

namespace pagelark {

// The application core as both shells run it: the dispatcher with every
// command family registered, each given exactly what it uses (the store,
// the desktop, the loop, the page's events, the originals-to-trash record).
// It lives on the main loop; the GTK shell and the headless driver each
// bind it to their desktop and page (see wireApp).
class NativeApp {
 public:
  using Config = AppConfig;
  using PendingOriginal = OriginalsTrash::PendingOriginal;

  NativeApp(EventLoop& loop, Desktop& desktop, std::shared_ptr<AppStore> store, Config config);
  ~NativeApp();
  NativeApp(const NativeApp&) = delete;
  NativeApp& operator=(const NativeApp&) = delete;

  // The page events go to; null while there is none. A page that is not
  // `ready` gets its events once it has asked for "init".
  void setPage(PagePort* page, bool ready = true) { events_.setPage(page, ready); }
  // The page went away (it reloads, or its web process died): events wait
  // for it, and the screenshots it had not saved are announced again.
  void pageLost() { events_.pageLost(); }

  // A message from the page: validated now, handled in a task of its own on
  // the main loop, answered exactly once through `reply`.
  void receive(Json body, Reply reply) { dispatcher_.receive(std::move(body), std::move(reply)); }

  // Runs one bridge method (see Dispatcher::handle).
  void handle(const std::string& method, const Json& args, Reply reply) {
    dispatcher_.handle(method, args, std::move(reply));
  }

  // Writes an event into the page; never fails towards the caller.
  void emit(std::string_view name, const Json& payload) { events_.emit(name, payload); }

  // Ends the application once the page has saved what it holds (see
  // PageFlush): every way of quitting goes through here.
  void requestQuit();
  // Asks the page to save what it holds and runs `then` when it has, or
  // after PageFlush::maxWait.
  void flushPage(std::function<void()> then) { flush_.request(std::move(then)); }
  // The same for an end that did not come through requestQuit (a session
  // manager's EndSession or Stop without asking first, as on a forced
  // logout); `then` runs at once when the quit already went through the
  // page.
  void flushBeforeEnd(std::function<void()> then);

  // The application is about to end.
  void shutdown();

  // See OriginalsTrash::remember; "doc:save" trashes what is remembered.
  void rememberOriginal(const std::string& imageName, const std::filesystem::path& original) {
    originals_.remember(imageName, original);
  }
  const std::map<std::string, PendingOriginal>& pendingTrash() const { return originals_.pending(); }

  // Starts watching the screenshot folders with `operations` (see
  // CaptureImport::start). Called once, after start-up.
  void startCapture(ScreenshotWatcher::Operations operations) { capture_.start(std::move(operations)); }
  void importWatchedImage(const std::filesystem::path& file, std::optional<std::string> sourceURL,
                          std::optional<std::string> pageTitle) {
    capture_.importWatchedImage(file, std::move(sourceURL), std::move(pageTitle));
  }

  // Creates the speech service (see SpeechCommands::start).
  void startSpeech(SpeechService::Options options) { speech_.start(std::move(options)); }

  // The browser link's setup for the settings panel (see
  // BrowserLinkCommands); without it those methods fail.
  void setBrowserLinkSetup(std::shared_ptr<BrowserLinkSetup> setup) { browserLink_.setSetup(std::move(setup)); }

  // Follows changes another program (a sync engine) makes to the data
  // folder while the app runs (see SyncedFolder).
  void watchDataFolder() { synced_.start(); }

  // Queues the images of the current document that have no text yet.
  void startTextRecognition() { texts_.rebuildMissing(); }

  AppStore& store() { return *store_; }

 private:
  Desktop& desktop_;
  std::shared_ptr<AppStore> store_;
  Config config_;
  PageEvents events_;
  OriginalsTrash originals_;
  Dispatcher dispatcher_;
  PageFlush flush_;
  bool quitFlushed_ = false;  // requestQuit's flush has run
  // Before the commands and the import that hand it new images.
  TextRecognition texts_;
  // Before the document commands, which tell it what they change.
  ArchiveCommands archive_;
  SyncedFolder synced_;
  DocumentCommands documents_;
  ImageCommands images_;
  ImageEditCommands imageEdits_;
  AppCommands appCommands_;
  ExportCommands exports_;
  SpeechCommands speech_;
  BrowserLinkCommands browserLink_;
  // Late: its watch stops first, while everything it reports to still exists.
  CaptureImport capture_;
  DesktopCommands desktopCommands_;
};

}  // namespace pagelark
