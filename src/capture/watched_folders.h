#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/screenshot_watcher.h"

namespace pagelark {

// The screenshot folders being watched, one ScreenshotWatcher each. A folder
// that does not exist yet is waited for: its nearest existing ancestor is
// watched, and when the folder appears its watcher starts and reports the
// screenshot whose saving made it. A folder may name a stand-in that is
// watched while it is missing (the Desktop for a Screenshots folder that
// the desktop has not made yet); the stand-in stops once the folder is
// there. Main loop only.
class WatchedFolders {
 public:
  using Path = std::filesystem::path;

  struct Folder {
    Path path;
    std::optional<Path> standIn;
  };

  enum class State {
    watched,      // its watcher is running
    missing,      // it does not exist; it is waited for
    unwatchable,  // it exists but cannot be watched (no permission, not a folder)
  };
  struct Status {
    Path path;
    State state;
    // The stand-in watched meanwhile, while the folder is missing.
    std::optional<Path> standIn;
  };

  WatchedFolders(ScreenshotWatcher::Operations operations, ScreenshotWatcher::ImageCallback onImage);
  ~WatchedFolders();
  WatchedFolders(const WatchedFolders&) = delete;
  WatchedFolders& operator=(const WatchedFolders&) = delete;

  // Watches exactly `folders` from now on. A folder watched already keeps
  // its watcher (and what it has seen); the others stop.
  void watch(std::vector<Folder> folders);
  void stop();

  // Every folder in the order given, with what is done about it now. A
  // watched folder that was removed meanwhile goes back to being waited for.
  std::vector<Status> status();

  // The folder reported first to the page as "the" screenshot folder: the
  // first one that is watched, its stand-in while it is missing.
  std::optional<Path> primary();

 private:
  struct Entry;

  void arm(Entry& entry, bool appeared);
  void ancestorChanged(Entry* entry);

  ScreenshotWatcher::Operations ops_;
  ScreenshotWatcher::ImageCallback onImage_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace pagelark
