#include "capture/screenshot_watcher.h"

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
  watch_ = ops_.watchFolder(directory_, [weak = weak_from_this()] {
    // A notification that was under way when watching stopped is dropped.
    if (auto self = weak.lock(); self && self->watch_) self->scan();
  });
  if (!takeExistingAsSeen && watch_) scan();
}

void ScreenshotWatcher::stop() { watch_.reset(); }

void ScreenshotWatcher::scan() {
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
}

void ScreenshotWatcher::beginWait(Path file, PageQuestion question) {
  auto wait = std::make_shared<CaptureWait>();
  wait->file = std::move(file);
  // The page is asked for first, while the browser that was in front when
  // the file appeared is most likely still showing it.
  ops_.lookUpPage(std::move(question), [self = shared_from_this(), wait](std::optional<PageSource> page) {
    wait->page = std::move(page);
    wait->lastSize = self->ops_.fileSize(wait->file);
    self->sleepThenCheck(wait);
  });
}

void ScreenshotWatcher::sleepThenCheck(std::shared_ptr<CaptureWait> wait) {
  ops_.sleep(settleInterval, [self = shared_from_this(), wait] { self->wake(wait); });
}

void ScreenshotWatcher::wake(const std::shared_ptr<CaptureWait>& wait) {
  ++wait->wakeUps;
  if (wait->wakeUps >= lastWakeUp) {
    // Time is up: a file that has some content is reported as it is, an
    // empty one is dropped.
    if (wait->lastSize != 0) report(*wait);
    return;
  }
  std::uint64_t size = ops_.fileSize(wait->file);
  if (size != 0 && size == wait->lastSize) {
    report(*wait);
    return;
  }
  wait->lastSize = size;
  sleepThenCheck(wait);
}

void ScreenshotWatcher::report(const CaptureWait& wait) {
  if (!onImage_) return;
  if (wait.page) {
    onImage_(wait.file, wait.page->url, wait.page->title);
  } else {
    onImage_(wait.file, std::nullopt, std::nullopt);
  }
}

}  // namespace pagelark
