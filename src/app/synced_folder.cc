/*
 * Polls the data folder and passes on what changed there to the archive commands and the page.
 * Each timer round handles conflict copies first, then the current document, then the archive
 * listing. Taking another version spans two steps: the page is asked to save, and only its answer
 * leads to the adoption. Two flags keep at most one such save and one archive scan under way,
 * however many rounds pass meanwhile.
 */
#include "app/synced_folder.h"

#include "app/archive_library.h"
#include "base/texts.h"
#include "model/document_title.h"

namespace pagelark {

SyncedFolder::SyncedFolder(EventLoop& loop, AppStore& store, PageEvents& events, PageFlush& flush,
                           ArchiveCommands& archive)
    : loop_(loop), store_(store), events_(events), flush_(flush), archive_(archive) {
  store_.onForeignArchived(lifetime_.guard([this](const std::string&) {
    tell(texts::otherVersionArchived);
    archive_.changedElsewhere();
  }));
}

SyncedFolder::~SyncedFolder() {
  store_.onForeignArchived(nullptr);
  if (timer_) loop_.cancel(*timer_);
}

void SyncedFolder::start() {
  if (!timer_) schedule();
}

void SyncedFolder::schedule() {
  timer_ = loop_.postDelayed(kLookInterval, lifetime_.guard([this] {
    // The id is spent once the timer fires, so the destructor must not find it. Rescheduling after
    // the look counts the interval from the end of the work.
    timer_.reset();
    look();
    schedule();
  }));
}

void SyncedFolder::look() {
  if (!store_.archiveConflictCopies().empty()) {
    tell(texts::conflictCopyArchived);
    archive_.changedElsewhere();
  }
  lookAtCurrent();
  lookAtArchive();
}

// Listing the archive reads a folder per document, so it runs on a worker;
// the first look only notes what is there.
void SyncedFolder::lookAtArchive() {
  if (scanning_) return;
  scanning_ = true;
  loop_.background<std::string>([root = store_.root()] { return archive_library::fingerprint(root); },
                                lifetime_.guard([this](std::string fingerprint) {
                                  scanning_ = false;
                                  bool changed = fingerprint_ && *fingerprint_ != fingerprint;
                                  // Replaces the old fingerprint, so the comparison has to come
                                  // first.
                                  fingerprint_ = std::move(fingerprint);
                                  if (changed) archive_.changedElsewhere();
                                }));
}

void SyncedFolder::lookAtCurrent() {
  if (flushing_) return;
  std::optional<AppStore::ForeignDocument> foreign = store_.foreignCurrent();
  // An incomplete version is left alone; a later round asks again.
  if (!foreign || !foreign->complete) return;
  flushing_ = true;
  flush_.request(lifetime_.guard([this] {
    flushing_ = false;
    takeOtherVersion();
  }));
}

void SyncedFolder::takeOtherVersion() {
  // Asked afresh, because the page's save may have settled the matter.
  std::optional<AppStore::ForeignDocument> foreign = store_.foreignCurrent();
  if (!foreign || !foreign->complete) return;
  // Read before the adoption, to tell a different document from another version of the same one.
  double previous = store_.document().created;
  store_.adoptForeign(*foreign);
  if (foreign->document.created != previous) archive_.currentReplacedElsewhere(previous);
  archive_.changedElsewhere();
  archive_.currentSaved();
  events_.emit("doc:replaced", Json{{"doc", documentToJson(foreign->document)},
                                    {"title", readDocumentTitle(store_.currentFolder()).value_or("")}});
  tell(texts::otherVersionTaken);
}

void SyncedFolder::tell(std::string_view message) {
  events_.emit("doc:notice", Json{{"message", std::string(message)}});
}

}  // namespace pagelark
