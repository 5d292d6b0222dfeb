#include "app/capture_import.h"

#include "base/files.h"
#include "base/outside_file.h"
#include "base/texts.h"
#include "base/utf8.h"

namespace pagelark {

CaptureImport::~CaptureImport() {
  // The watch's operations use the desktop, which may not outlive this.
  stop();
}

void CaptureImport::start(ScreenshotWatcher::Operations operations) {
  if (folders_) return;
  std::vector<WatchedFolders::Folder> folders = currentFolders();
  lookups_ = operations;
  if (folders.empty()) return;
  folders_ = std::make_unique<WatchedFolders>(
      std::move(operations),
      lifetime_.guard([this](const std::filesystem::path& file, std::optional<std::string> sourceURL,
                             std::optional<std::string> pageTitle) {
        importWatchedImage(file, std::move(sourceURL), std::move(pageTitle));
      }));
  folders_->watch(std::move(folders));
  noticeUnwatchable();
}

void CaptureImport::noticeUnwatchable() {
  for (const WatchedFolders::Status& folder : folders_->status()) {
    if (folder.state != WatchedFolders::State::unwatchable) continue;
    if (!unwatchableNoticed_.insert(folder.path).second) continue;
    events_.emit("doc:notice",
                 Json{{"message", std::string(texts::screenshotDirUnwatchable) + validUtf8(folder.path.string())}});
  }
}

void CaptureImport::takeScreenshot(std::function<void(Status)> done) {
  // The tool should see what the user was looking at, and the program in
  // front must again be the one the user came from.
  desktop_.hideWindow();
  loop_.postDelayed(kFocusSettle, lifetime_.guard([this, done]() {
    if (!lookups_.lookUpPage) return shootWithPage(std::nullopt, done);
    ScreenshotWatcher::PageQuestion question;
    question.applicationId = lookups_.frontmostApplication ? lookups_.frontmostApplication() : std::nullopt;
    question.processId = lookups_.frontmostProcess ? lookups_.frontmostProcess() : std::nullopt;
    // The picture is taken now, as far as the page in front is concerned:
    // the desktop's tool may take the keyboard next.
    if (lookups_.now) question.fileCreated = lookups_.now();
    lookups_.lookUpPage(std::move(question), lifetime_.guard([this, done](std::optional<PageSource> page) {
      shootWithPage(std::move(page), done);
    }));
  }));
}

void CaptureImport::shootWithPage(std::optional<PageSource> page, std::function<void(Status)> done) {
  desktop_.takeScreenshot(lifetime_.guard([this, page, done](DesktopScreenshot shot) {
    using Outcome = DesktopScreenshot::Outcome;
    if (shot.outcome == Outcome::saved) {
      // The import shows the window once the chapter is there.
      importWatchedImage(shot.file, page ? std::optional(page->url) : std::nullopt,
                         page ? std::optional(page->title) : std::nullopt);
      return done(Status());
    }
    desktop_.showWindow();
    if (shot.outcome == Outcome::cancelled) return done(Status());
    std::string_view text =
        shot.outcome == Outcome::unavailable ? texts::screenshotUnavailable : texts::screenshotFailed;
    done(Error(ErrorDomain::file, int(FileError::unsupported), std::string(text)));
  }));
}

void CaptureImport::stop() {
  if (folders_) folders_->stop();
}

void CaptureImport::rewatch() {
  if (!folders_) return;
  folders_->watch(currentFolders());
  noticeUnwatchable();
}

std::vector<WatchedFolders::Status> CaptureImport::status() {
  return folders_ ? folders_->status() : std::vector<WatchedFolders::Status>{};
}

std::vector<WatchedFolders::Folder> CaptureImport::defaultFolders() const {
  if (!config_.awaitedScreenshotDir.empty()) {
    return {{config_.awaitedScreenshotDir, config_.screenshotDir.empty()
                                               ? std::nullopt
                                               : std::optional<std::filesystem::path>(config_.screenshotDir)}};
  }
  if (config_.screenshotDir.empty()) return {};
  return {{config_.screenshotDir, std::nullopt}};
}

std::vector<WatchedFolders::Folder> CaptureImport::currentFolders() const {
  const std::vector<std::string>& chosen = store_.settings().screenshotFolders;
  std::vector<WatchedFolders::Folder> folders;
  if (chosen.empty()) {
    folders = defaultFolders();
  } else {
    for (const std::string& path : chosen) {
      if (folders.size() == kMaxFolders) break;
      folders.push_back({path, std::nullopt});
    }
  }
  // A folder in the data folder would import the store's own copies of
  // every screenshot, and then the copies of those, without end.
  std::erase_if(folders,
                [this](const WatchedFolders::Folder& folder) { return files::isInside(folder.path, store_.root()); });
  return folders;
}

std::optional<std::string> CaptureImport::cleanSourceURL(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  std::string text = validUtf8(*url);
  if (text.size() > kMaxSourceURLBytes) return std::nullopt;
  return text;
}

std::optional<std::string> CaptureImport::cleanPageTitle(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  return std::string(utf8Prefix(validUtf8(*title), kMaxPageTitleBytes));
}

void CaptureImport::importWatchedImage(const std::filesystem::path& file, std::optional<std::string> sourceURL,
                                       std::optional<std::string> pageTitle) {
  // The source comes from other programs (the browser, its extension, a
  // window's accessibility tree): whatever bytes it holds, the screenshot
  // is imported, with its text made valid and of a sensible length.
  sourceURL = cleanSourceURL(sourceURL);
  pageTitle = cleanPageTitle(pageTitle);
  // What the worker hands back: the checked bytes and the status of the
  // descriptor they came from, or why there are none.
  struct Read {
    std::optional<image::CheckedImage> image;
    files::FileIdentity identity;
    std::optional<Error> error;
  };
  loop_.background<Read>(
      [file]() -> Read {
        Result<files::FileBytes> read = files::readRegular(file, files::maxImageBytes);
        if (!read) return Read{std::nullopt, {}, read.error()};
        files::FileIdentity identity = files::identityOf(read->status);
        // The tool has finished a sound picture: its structure and checksums
        // are checked, and the pixels are first decoded after the chapter is
        // out (its copy for the page, the text recognition).
        std::optional<image::CheckedImage> checked = image::CheckedImage::checkWhole(std::move(read->bytes));
        if (!checked) return Read{std::nullopt, identity, makeError(StoreError::invalidImage)};
        return Read{std::move(checked), identity, std::nullopt};
      },
      lifetime_.guard([this, file, sourceURL = std::move(sourceURL), pageTitle = std::move(pageTitle)](Read read) {
        finishImport(file, std::move(read.image), read.identity, read.error, sourceURL, pageTitle);
      }));
}

void CaptureImport::finishImport(const std::filesystem::path& file, std::optional<image::CheckedImage> checked,
                                 const files::FileIdentity& identity, const std::optional<Error>& failure,
                                 const std::optional<std::string>& sourceURL,
                                 const std::optional<std::string>& pageTitle) {
  auto fail = [this](const Error& error) { events_.emit("import:error", Json{{"message", error.description()}}); };
  if (!checked) return fail(failure ? *failure : makeError(StoreError::invalidImage));
  // The extension goes to the store exactly as written in the name.
  std::string extension = files::extensionOf(file.filename().string());
  Result<std::string> image = store_.importImage(*checked, extension);
  if (!image) return fail(image.error());
  if (store_.settings().trashOriginals) originals_.remember(*image, file, identity);

  Json payload = Json::object();
  payload["image"] = *image;
  payload["url"] = sourceURL ? Json(*sourceURL) : Json(nullptr);
  payload["pageTitle"] = pageTitle ? Json(*pageTitle) : Json(nullptr);
  events_.announceShot(payload);
  desktop_.revealWindow();
  // Only now, and only a note for the idle worker: the capture road is done.
  texts_.imported(*image);
}

}  // namespace pagelark
