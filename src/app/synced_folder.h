#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/archive_commands.h"
#include "app/page_events.h"
#include "app/page_flush.h"
#include "base/lifetime.h"
#include "ports/event_loop.h"
#include "store/app_store.h"

namespace pagelark {

// Keeps the app in step with a data folder that a file-sync engine
// (Syncthing, Nextcloud) shares with other machines. It looks every
// kLookInterval:
// - at the archive, on a worker: entries that appeared, changed or went
//   reach the search and the page ("archive:changed");
// - at conflict copies of "doc.json" the engine left: each becomes an
//   archived document of its own;
// - at "doc.json": another machine's version is taken as the current
//   document once its pictures are all there, after the page has saved
//   what it holds; when the page had unsaved work, that save keeps the
//   page's version current and puts the other into the archive (see
//   AppStore::ForeignDocument). Either way the page is told in Dutch.
// Main loop only.
class SyncedFolder {
 public:
  static constexpr std::chrono::milliseconds kLookInterval{2000};

  SyncedFolder(EventLoop& loop, AppStore& store, PageEvents& events, PageFlush& flush, ArchiveCommands& archive);
  ~SyncedFolder();
  SyncedFolder(const SyncedFolder&) = delete;
  SyncedFolder& operator=(const SyncedFolder&) = delete;

  // Starts looking; the first look is one interval from now.
  void start();
  // Looks now (the timer's work).
  void look();

 private:
  void schedule();
  void lookAtArchive();
  void lookAtCurrent();
  // The page has saved what it held: the other version is taken if it is
  // still there.
  void takeOtherVersion();
  void tell(std::string_view message);

  EventLoop& loop_;
  AppStore& store_;
  PageEvents& events_;
  PageFlush& flush_;
  ArchiveCommands& archive_;
  std::optional<EventLoop::TimerId> timer_;
  std::optional<std::string> fingerprint_;
  bool scanning_ = false;
  bool flushing_ = false;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
