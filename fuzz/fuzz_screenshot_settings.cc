// Any spectaclerc text: its save location is read without a crash, and the
// folder it resolves to is always a folder that exists or the Desktop.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/files.h"
#include "base/uuid.h"
#include "capture/screenshot_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path home = pagelark::files::tempDir() / ("pagelark-fuzz-" + pagelark::newUUID());
  static const bool made = pagelark::files::createDirectories(home / ".config").ok();
  if (!made) std::abort();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pagelark::spectacleSaveLocation(text);
  if (!pagelark::files::writeFile(home / ".config" / "spectaclerc", text)) std::abort();
  pagelark::ScreenshotFolderSettings settings;
  settings.home = home;
  settings.configDir = home / ".config";
  settings.desktopDir = home / "Desktop";
  std::filesystem::path folder = pagelark::resolveScreenshotFolder(settings);
  if (folder != settings.desktopDir && !pagelark::files::exists(folder)) std::abort();
  return 0;
}
