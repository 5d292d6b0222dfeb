#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "capture/browser_source.h"

namespace pagelark {

class EventLoop;

// What one change notification on a folder says beyond "something changed".
struct FolderChange {
  // The entries whose writer has finished with them: closed after writing,
  // or moved into the folder (a tool that writes a hidden file and renames
  // it into place). A name may still be written by another descriptor, or
  // be opened again; the watcher checks the contents before it trusts it.
  std::vector<std::string> finished;
};

// A change notification on one folder; destroying it ends the notification.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

// Notices every new PNG or JPEG file in the screenshot folder, waits until
// it is completely written and reports it once, with the web page that the
// frontmost browser showed when the file was noticed. It never changes the
// folder. Every failure is silent: what cannot be examined is skipped.
//
// When the file is complete: a file whose writer closed it or moved it into
// the folder is reported as soon as the page is known and its bytes run
// from the format's signature to its end marker (holdsWholeImage), without
// waiting. Otherwise (a file still open for writing, a writer that closes
// and opens it again, a file renamed into place while still growing) the
// size must stay the same over settleInterval and the bytes must be whole;
// each later "finished" notice checks again at once. At the last wake-up a
// file with some content is reported as it is, and the import's decode
// test decides.
//
// All of it runs on the main loop. A capture wait keeps the watcher alive
// until it ends; waits are never cancelled, so a wait that is running when
// the watcher stops still reports.
class ScreenshotWatcher : public std::enable_shared_from_this<ScreenshotWatcher> {
 public:
  using Path = std::filesystem::path;
  // Receives the screenshot file and the page's address and title; both
  // are absent when no page was found.
  using ImageCallback = std::function<void(const Path& image, std::optional<std::string> sourceURL,
                                           std::optional<std::string> pageTitle)>;
  using LookupDone = std::function<void(std::optional<PageSource>)>;

  // What the watcher knows when it asks for the page of a new screenshot.
  struct PageQuestion {
    // The application and the process in front when the file was noticed.
    std::optional<std::string> applicationId;
    std::optional<std::int64_t> processId;
    // When the file was created, in seconds since 1970: a screenshot tool
    // may have taken the focus by the time the file is noticed.
    std::optional<double> fileCreated;
  };

  // What the watcher needs from the system. systemCaptureOperations (src/os)
  // gives the real ones; tests replace them to drive the logic without a desktop.
  struct Operations {
    // The entry names of the folder in listing order; empty when it cannot
    // be listed.
    std::function<std::vector<std::string>(const Path& folder)> listNames;
    // When the file was created, in seconds since 1970; nothing when that
    // cannot be read.
    std::function<std::optional<double>(const Path& file)> creationTime;
    // The file's size in bytes; 0 when it cannot be read.
    std::function<std::uint64_t(const Path& file)> fileSize;
    // Whether the file is a regular file whose bytes form a whole PNG or
    // JPEG now (image::isComplete); `done` runs on the main loop, possibly
    // before this returns.
    std::function<void(const Path& file, std::function<void(bool whole)> done)> holdsWholeImage;
    // The current time in seconds since 1970.
    std::function<double()> now;
    // The id of the application in front, when known.
    std::function<std::optional<std::string>()> frontmostApplication;
    // The process that owns the window in front, when known; may be null.
    std::function<std::optional<std::int64_t>()> frontmostProcess;
    // The page shown in front; `done` runs on the main loop, possibly
    // before this returns.
    std::function<void(PageQuestion question, LookupDone done)> lookUpPage;
    // Runs `wake` on the main loop once `delay` has passed.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> wake)> sleep;
    // Starts change notification on the folder: `changed` runs on the main
    // loop after entries were created, written and closed, moved in or had
    // their attributes changed. Null when the folder cannot be watched.
    std::function<std::unique_ptr<FolderWatch>(const Path& folder,
                                               std::function<void(const FolderChange& change)> changed)>
        watchFolder;
  };

  // A file this old (in seconds) or older when noticed is not a new
  // screenshot.
  static constexpr double maximumAge = 30.0;
  // The pause between two size readings of a capture wait.
  static constexpr std::chrono::milliseconds settleInterval{150};
  // The wake-up at which a capture wait ends in any case.
  static constexpr int lastWakeUp = 20;

  static std::shared_ptr<ScreenshotWatcher> create(Path directory, Operations operations, ImageCallback onImage);

  ScreenshotWatcher(const ScreenshotWatcher&) = delete;
  ScreenshotWatcher& operator=(const ScreenshotWatcher&) = delete;

  // The watched folder, fixed at creation.
  const Path& directory() const { return directory_; }

  // Takes the names already in the folder as seen, so they are never
  // reported, and starts watching. A folder that cannot be watched means no
  // watching for the rest of the run, without a message. A folder that has
  // just appeared passes `takeExistingAsSeen` false: the screenshot whose
  // saving made it is in it already and, being young, is reported.
  void start(bool takeExistingAsSeen = true);
  // Ends watching; capture waits that are running still report.
  void stop();
  bool watching() const { return watch_ != nullptr; }

  // The page shown by the application `applicationId`: the lookup through
  // `scriptRunner` runs on a worker and `done` gets its answer on the main
  // loop. For an application that is not a known browser no process is
  // started and `done` runs at once.
  static void browserSource(EventLoop& loop, const Path& scriptRunner, std::optional<std::string> applicationId,
                            LookupDone done);

 private:
  struct CaptureWait;

  ScreenshotWatcher(Path directory, Operations operations, ImageCallback onImage);

  // Looks at every name of the folder that was not looked at before, then
  // at the waits whose writer has finished.
  void scan(const FolderChange& change);
  void beginWait(Path file, PageQuestion question);
  void sleepThenCheck(std::shared_ptr<CaptureWait> wait);
  void wake(const std::shared_ptr<CaptureWait>& wait);
  // Reports the file if its bytes are whole now; one check at a time, and
  // one more when asked again meanwhile.
  void checkWhole(const std::shared_ptr<CaptureWait>& wait);
  void report(CaptureWait& wait);

  Path directory_;
  Operations ops_;
  ImageCallback onImage_;
  std::unique_ptr<FolderWatch> watch_;
  std::unordered_set<std::string> seen_;
  // The waits that have not reported yet, by file name.
  std::unordered_map<std::string, std::shared_ptr<CaptureWait>> waits_;
};

}  // namespace pagelark
