/*
 * Runs a screenshot watcher on each requested folder that exists and waits for the others by
 * watching a folder above them. watch() sets up the entries, and arm() takes one entry as far as
 * the disk allows. A change above a missing folder leads back to arm() through ancestorChanged(),
 * and status() leads back there when a watched folder has gone.
 */
#include "capture/watched_folders.h"

#include <system_error>

namespace pagelark {
namespace {

bool isFolder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The nearest folder above `path` that exists; empty when none does.
std::filesystem::path nearestExistingAncestor(const std::filesystem::path& path) {
  for (std::filesystem::path up = path.parent_path(); !up.empty(); up = up.parent_path()) {
    if (isFolder(up)) return up;
    // The parent of a root is the root itself, so without this the loop would never end when the
    // root is no folder.
    if (up == up.root_path()) break;
  }
  return {};
}

}  // namespace

// Held by unique_ptr, so that its address stays the same when entries change vectors; the ancestor
// callback keeps a raw pointer to it.
struct WatchedFolders::Entry {
  Folder folder;
  std::shared_ptr<ScreenshotWatcher> watcher;
  std::shared_ptr<ScreenshotWatcher> standIn;
  // While the folder is missing: the watch on its nearest existing ancestor.
  std::unique_ptr<FolderWatch> ancestorWatch;
  std::filesystem::path ancestor;
};

WatchedFolders::WatchedFolders(ScreenshotWatcher::Operations operations, ScreenshotWatcher::ImageCallback onImage)
    : ops_(std::move(operations)), onImage_(std::move(onImage)) {}

WatchedFolders::~WatchedFolders() { stop(); }

void WatchedFolders::watch(std::vector<Folder> folders) {
  std::vector<std::unique_ptr<Entry>> next;
  for (Folder& folder : folders) {
    bool duplicate = false;
    for (const auto& entry : next) duplicate = duplicate || entry->folder.path == folder.path;
    if (duplicate) continue;
    std::unique_ptr<Entry> kept;
    for (auto& entry : entries_) {
      if (entry && entry->folder.path == folder.path && entry->folder.standIn == folder.standIn)
        kept = std::move(entry);
    }
    if (!kept) {
      kept = std::make_unique<Entry>();
      kept->folder = std::move(folder);
      arm(*kept, false);
    }
    next.push_back(std::move(kept));
  }
  // Kept entries were moved out above and left null behind, so this stops only the ones no longer
  // wanted. It has to come before the assignment, which would drop them without a stop().
  stop();
  entries_ = std::move(next);
}

void WatchedFolders::stop() {
  for (auto& entry : entries_) {
    if (!entry) continue;
    if (entry->watcher) entry->watcher->stop();
    if (entry->standIn) entry->standIn->stop();
    entry->ancestorWatch.reset();
  }
  entries_.clear();
}

void WatchedFolders::arm(Entry& entry, bool appeared) {
  // A folder made in several levels at once may be complete by the time the
  // watch on an upper level is in place, hence the loop.
  for (;;) {
    if (isFolder(entry.folder.path)) {
      entry.ancestorWatch.reset();
      entry.ancestor.clear();
      if (entry.standIn) {
        entry.standIn->stop();
        entry.standIn.reset();
      }
      entry.watcher = ScreenshotWatcher::create(entry.folder.path, ops_, onImage_);
      entry.watcher->start(!appeared);
      return;
    }
    appeared = true;
    if (entry.folder.standIn && !entry.standIn) {
      entry.standIn = ScreenshotWatcher::create(*entry.folder.standIn, ops_, onImage_);
      entry.standIn->start();
    }
    std::filesystem::path ancestor = nearestExistingAncestor(entry.folder.path);
    // Done when a pass finds the ancestor it already watches. For /a/b/c with only /a there, the
    // first pass watches /a; if /a/b is made meanwhile, the second moves the watch to /a/b and the
    // third returns here.
    if (ancestor.empty() || (ancestor == entry.ancestor && entry.ancestorWatch)) return;
    entry.ancestor = ancestor;
    Entry* target = &entry;
    entry.ancestorWatch = ops_.watchFolder(ancestor, [this, target](const FolderChange&) { ancestorChanged(target); });
    if (!entry.ancestorWatch) return;
  }
}

void WatchedFolders::ancestorChanged(Entry* entry) {
  // The watch that calls this belongs to the entry, so the entry exists.
  if (entry->watcher) return;
  arm(*entry, true);
}

std::vector<WatchedFolders::Status> WatchedFolders::status() {
  std::vector<Status> out;
  for (auto& entry : entries_) {
    if (entry->watcher && !isFolder(entry->folder.path)) {
      entry->watcher->stop();
      entry->watcher.reset();
      arm(*entry, true);
    }
    Status status{entry->folder.path, State::missing, std::nullopt};
    if (entry->watcher) {
      status.state = entry->watcher->watching() ? State::watched : State::unwatchable;
    } else if (entry->standIn && entry->standIn->watching()) {
      status.standIn = entry->standIn->directory();
    }
    out.push_back(std::move(status));
  }
  return out;
}

std::optional<std::filesystem::path> WatchedFolders::primary() {
  for (const Status& status : this->status()) {
    if (status.state == State::watched) return status.path;
    if (status.standIn) return status.standIn;
  }
  return std::nullopt;
}

}  // namespace pagelark
