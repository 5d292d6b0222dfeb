#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/originals_trash.h"
#include "app/page_events.h"
#include "app/text_recognition.h"
#include "base/lifetime.h"
#include "capture/screenshot_watcher.h"
#include "capture/watched_folders.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "store/app_store.h"

namespace pagelark {

// The watched import: every screenshot reported from the watched folders is
// copied into the store and announced to the page. The folders are the ones
// the user chose (AppSettings::screenshotFolders), else the desktop's own.
// Main loop only.
class CaptureImport {
 public:
  CaptureImport(EventLoop& loop, AppStore& store, Desktop& desktop, OriginalsTrash& originals, TextRecognition& texts,
                PageEvents& events, const AppConfig& config)
      : loop_(loop),
        store_(store),
        desktop_(desktop),
        originals_(originals),
        texts_(texts),
        events_(events),
        config_(config) {}
  ~CaptureImport();
  CaptureImport(const CaptureImport&) = delete;
  CaptureImport& operator=(const CaptureImport&) = delete;

  // The most screenshot folders watched at once, the first ones chosen; a
  // user never follows more, and every one costs a listing and a watch on
  // the main loop each time the choice changes.
  static constexpr size_t kMaxFolders = 32;

  // A chapter's source never needs more: an address longer than this is
  // left out (cut short it would lead elsewhere), a page title is cut at a
  // character boundary. Bytes that are not UTF-8 become U+FFFD first.
  static constexpr size_t kMaxSourceURLBytes = 8192;
  static constexpr size_t kMaxPageTitleBytes = 1024;
  // The address and title as a chapter keeps them (see the caps above).
  static std::optional<std::string> cleanSourceURL(const std::optional<std::string>& url);
  static std::optional<std::string> cleanPageTitle(const std::optional<std::string>& title);

  // Starts watching with `operations`; every screenshot reported goes to
  // importWatchedImage. Nothing happens when a watch is running already or
  // there is no folder to watch.
  void start(ScreenshotWatcher::Operations operations);
  void stop();
  // Follows a change of the chosen folders; a no-op before start().
  void rewatch();
  // What is done about each folder; empty before start().
  std::vector<WatchedFolders::Status> status();
  // The folders watched by default when the user chose none.
  std::vector<WatchedFolders::Folder> defaultFolders() const;

  // Copies a reported screenshot into the store, remembers the file for
  // the Trash when trashOriginals is on, tells the page ("shot:new", until
  // a saved document holds it) and shows the window without taking the
  // keyboard from where the user types. A failure becomes an
  // "import:error" event and leaves the window alone. The file is read and
  // checked on a worker (complete, its size within the limits, a PNG's
  // checksums: image::isWhole, not a decode), so whatever was put in the folder (a
  // link, a FIFO, a huge file, a decompression bomb) never holds the main
  // loop; only a regular file of at most files::maxImageBytes is read, and a
  // link is refused. The result arrives on the main loop later.
  void importWatchedImage(const std::filesystem::path& file, std::optional<std::string> sourceURL,
                          std::optional<std::string> pageTitle);

  // A screenshot from inside the app: the window goes away, the page in
  // front is looked up as for a watched screenshot (once kFocusSettle has
  // let the program the user came from have the keyboard back), then the
  // desktop's own tool is asked for the picture. A saved picture is
  // imported like a watched screenshot, with that page. `done` gets an
  // error (and the window comes back) only where no tool answers or it
  // failed; a cancel adds nothing and says nothing.
  void takeScreenshot(std::function<void(Status)> done);
  static constexpr std::chrono::milliseconds kFocusSettle{400};

 private:
  void shootWithPage(std::optional<PageSource> page, std::function<void(Status)> done);
  std::vector<WatchedFolders::Folder> currentFolders() const;
  // Tells the page, once per folder, of a folder the system would not let
  // be watched: without it the user waits for screenshots that never come.
  void noticeUnwatchable();

  // Back on the main loop; `identity` is that of the file the bytes came
  // from, so that only that very file, unchanged, can go to the Trash later.
  void finishImport(const std::filesystem::path& file, std::optional<image::CheckedImage> checked,
                    const files::FileIdentity& identity, const std::optional<Error>& failure,
                    const std::optional<std::string>& sourceURL, const std::optional<std::string>& pageTitle);

  EventLoop& loop_;
  AppStore& store_;
  Desktop& desktop_;
  OriginalsTrash& originals_;
  TextRecognition& texts_;
  PageEvents& events_;
  const AppConfig& config_;
  std::unique_ptr<WatchedFolders> folders_;
  std::set<std::filesystem::path> unwatchableNoticed_;
  // The page lookup and what it asks about, from start(); empty before.
  ScreenshotWatcher::Operations lookups_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
