#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "ocr/text_recognizer.h"

namespace pagelark {

// What a shell tells the app about this run.
struct AppConfig {
  // The application's version; empty means the fallback version.
  std::string version;
  // The folder the desktop's screenshot tool saves into, watched unless the
  // user chose others; empty when there is no watcher.
  std::filesystem::path screenshotDir;
  // The folder that tool will save into but has not made yet (GNOME makes
  // Pictures/Screenshots with the first screenshot): waited for, while
  // screenshotDir stands in. Empty when screenshotDir is that folder.
  std::filesystem::path awaitedScreenshotDir;
  // The XDG autostart entry of this application (in ~/.config/autostart)
  // and the program it starts; empty when not offered.
  std::filesystem::path autostartFile;
  std::filesystem::path program;
  std::string appId;
  // The command that shows and hides the running app (the program with
  // --toggle, quoted for a shell's parser), for a shortcut of the
  // desktop's own; empty when not known.
  std::string toggleCommand;
  // Makes the reader of the text inside screenshots, on its worker; empty
  // when this run reads none.
  std::function<Result<std::unique_ptr<ocr::TextRecognizer>>()> makeRecognizer;
  // This machine's own folder for the data folder's caches (the search
  // index), under the XDG cache home: they never live in the data folder,
  // which the user may share between machines (see wiring::machineFolder).
  std::filesystem::path machineFolder;
  // Why screenshotDir is not watched, for the settings; empty when it is.
  // The app fills it in (see NativeApp).
  std::string screenshotDirRefusal;
};

}  // namespace pagelark
