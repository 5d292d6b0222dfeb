#include "capture/screenshot_watcher.h"

#include <utility>

#include "base/files.h"
#include "ports/event_loop.h"

namespace pagelark {

// One accepted file on its way to the report.
struct ScreenshotWatcher::CaptureWait {
  Path file;
  std::optional<PageSource> page;
  // The size read last; 0 when the file was empty or unreadable.
  std::uint64_t lastSize = 0;
  int wakeUps = 0;
  // The page is known; until then a finished writer is only remembered.
  bool lookedUp = false;
  // The writer closed the file or moved it in since the last check.
  bool finished = false;
  bool checking = false;
  bool checkAgain = false;
  bool ended = false;
};

std::shared_ptr<ScreenshotWatcher> ScreenshotWatcher::create(Path directory, Operations operations,
                                                             ImageCallback onImage) {
  return std::shared_ptr<ScreenshotWatcher>(
      new ScreenshotWatcher(std::move(directory), std::move(operations), std::move(onImage)));
}

ScreenshotWatcher::ScreenshotWatcher(Path directory, Operations operations, ImageCallback onImage)
    : directory_(std::move(directory)), ops_(std::move(operations)), onImage_(std::move(onImage)) {}

void ScreenshotWatcher::start(bool takeExistingAsSeen) {
  if (watch_) return;
  // Everything present now counts as seen, hidden files and other kinds
  // included, so a screenshot taken before the start is never reported.
  if (takeExistingAsSeen) {
    for (std::string& name : ops_.listNames(directory_)) seen_.insert(std::move(name));
  }
  watch_ = ops_.watchFolder(directory_, [weak = weak_from_this()](const FolderChange& change) {
    // A notification that was under way when watching stopped is dropped.
    if (auto self = weak.lock(); self && self->watch_) self->scan(change);
  });
  // The file whose saving made the folder has been closed or moved in
  // before the watch began, or is still being written: only a check of its
  // bytes can tell, so it counts as finished.
  if (!takeExistingAsSeen && watch_) {
    FolderChange everything;
    everything.finished = ops_.listNames(directory_);
    scan(everything);
  }
}

void ScreenshotWatcher::stop() { watch_.reset(); }

void ScreenshotWatcher::scan(const FolderChange& change) {
  for (std::string& name : ops_.listNames(directory_)) {
    // A name is looked at once, whatever comes of it: a file that fails a
    // test below is not reconsidered when it changes later.
    if (!seen_.insert(name).second) continue;
    if (name.starts_with('.')) continue;
    std::string extension = files::asciiLower(files::extensionOf(name));
    if (extension != "png" && extension != "jpg" && extension != "jpeg") continue;
    Path file = directory_ / name;
    std::optional<double> created = ops_.creationTime(file);
    if (!created) continue;
    // A creation time in the future gives a negative age and passes.
    if (ops_.now() - *created >= maximumAge) continue;
    PageQuestion question;
    question.applicationId = ops_.frontmostApplication();
    if (ops_.frontmostProcess) question.processId = ops_.frontmostProcess();
    question.fileCreated = created;
    beginWait(std::move(file), std::move(question));
  }
  for (const std::string& name : change.finished) {
    auto found = waits_.find(name);
    if (found == waits_.end()) continue;
    std::shared_ptr<CaptureWait> wait = found->second;
    wait->finished = true;
    if (wait->lookedUp) checkWhole(wait);
  }
}

void ScreenshotWatcher::beginWait(Path file, PageQuestion question) {
  auto wait = std::make_shared<CaptureWait>();
  wait->file = std::move(file);
  waits_[wait->file.filename().string()] = wait;
  // The page is asked for first, while the browser that was in front when
  // the file appeared is most likely still showing it.
  ops_.lookUpPage(std::move(question), [self = shared_from_this(), wait](std::optional<PageSource> page) {
    wait->page = std::move(page);
    wait->lookedUp = true;
    wait->lastSize = self->ops_.fileSize(wait->file);
    if (wait->finished) self->checkWhole(wait);
    // The settle wait runs in any case: a check that finds the bytes
    // incomplete leaves the file to it.
    if (!wait->ended) self->sleepThenCheck(wait);
  });
}

void ScreenshotWatcher::sleepThenCheck(std::shared_ptr<CaptureWait> wait) {
  ops_.sleep(settleInterval, [self = shared_from_this(), wait] { self->wake(wait); });
}

void ScreenshotWatcher::wake(const std::shared_ptr<CaptureWait>& wait) {
  if (wait->ended) return;
  ++wait->wakeUps;
  if (wait->wakeUps >= lastWakeUp) {
    // Time is up: a file that has some content is reported as it is, an
    // empty one is dropped.
    if (wait->lastSize != 0) {
      report(*wait);
    } else {
      wait->ended = true;
      waits_.erase(wait->file.filename().string());
    }
    return;
  }
  std::uint64_t size = ops_.fileSize(wait->file);
  // A size that held still is not enough: a writer that closes and opens
  // the file again may pause between its pieces.
  if (size != 0 && size == wait->lastSize) checkWhole(wait);
  if (wait->ended) return;
  wait->lastSize = size;
  sleepThenCheck(wait);
}

void ScreenshotWatcher::checkWhole(const std::shared_ptr<CaptureWait>& wait) {
  if (wait->ended) return;
  if (wait->checking) {
    wait->checkAgain = true;
    return;
  }
  wait->checking = true;
  wait->finished = false;
  ops_.holdsWholeImage(wait->file, [self = shared_from_this(), wait](bool whole) {
    wait->checking = false;
    if (wait->ended) return;
    if (whole) {
      self->report(*wait);
    } else if (std::exchange(wait->checkAgain, false)) {
      self->checkWhole(wait);
    }
  });
}

void ScreenshotWatcher::report(CaptureWait& wait) {
  wait.ended = true;
  waits_.erase(wait.file.filename().string());
  if (!onImage_) return;
  if (wait.page) {
    onImage_(wait.file, wait.page->url, wait.page->title);
  } else {
    onImage_(wait.file, std::nullopt, std::nullopt);
  }
}

void ScreenshotWatcher::browserSource(EventLoop& loop, const Path& scriptRunner,
                                      std::optional<std::string> applicationId, LookupDone done) {
  // Only the known browsers are asked; for anything else no process starts.
  if (!applicationId || !browser::scriptFor(*applicationId)) {
    done(std::nullopt);
    return;
  }
  loop.background<std::optional<PageSource>>(
      [scriptRunner, applicationId] { return browser::lookUp(scriptRunner, applicationId); }, std::move(done));
}

}  // namespace pagelark
