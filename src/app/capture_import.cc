#include "app/native_app.h"

#include "base/files.h"

namespace pagelark {

void NativeApp::startCapture(ScreenshotWatcher::Operations operations) {
  if (watcher_ || config_.screenshotDir.empty()) return;
  watcher_ = ScreenshotWatcher::create(
      config_.screenshotDir, std::move(operations),
      lifetime_.guard([this](const std::filesystem::path& file, std::optional<std::string> sourceURL,
                             std::optional<std::string> pageTitle) {
        importWatchedImage(file, std::move(sourceURL), std::move(pageTitle));
      }));
  watcher_->start();
}

void NativeApp::importWatchedImage(const std::filesystem::path& file, std::optional<std::string> sourceURL,
                                   std::optional<std::string> pageTitle) {
  auto fail = [this](const Error& error) { emit("import:error", Json{{"message", error.description()}}); };
  Result<std::string> bytes = files::readFile(file);
  if (!bytes) return fail(bytes.error());
  // The extension goes to the store exactly as written in the name.
  std::string extension = files::extensionOf(file.filename().string());
  Result<std::string> image = store_->importImage(*bytes, extension);
  if (!image) return fail(image.error());
  if (store_->settings().trashOriginals) rememberOriginal(*image, file);

  Json payload = Json::object();
  payload["image"] = *image;
  payload["url"] = sourceURL ? Json(*sourceURL) : Json(nullptr);
  payload["pageTitle"] = pageTitle ? Json(*pageTitle) : Json(nullptr);
  emit("shot:new", payload);
  desktop_.showWindow();
}

}  // namespace pagelark
