#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pagelark {

// What decides where screenshots land on this desktop.
struct ScreenshotFolderSettings {
  std::filesystem::path home;
  // The folder holding the desktop's configuration files ("spectaclerc").
  std::filesystem::path configDir;
  // The user's Pictures and Desktop folders; Pictures may be unknown.
  std::optional<std::filesystem::path> picturesDir;
  std::filesystem::path desktopDir;
  // The name of GNOME's screenshot folder in the user's language.
  std::string screenshotsName = "Screenshots";
};

// The settings of this session: the XDG folders and GNOME Shell's
// translation of "Screenshots".
ScreenshotFolderSettings currentScreenshotFolderSettings();

// The value of imageSaveLocation in group [ImageSave] of a spectaclerc
// text; nothing when it is not there.
std::optional<std::string> spectacleSaveLocation(std::string_view configText);

// The folder the screenshot tool saves into, whether or not it exists yet:
// Spectacle's save location when set, otherwise GNOME's Screenshots folder
// in Pictures (the translated name, or the English one where only that
// exists). Nothing when neither applies (no Pictures folder known).
std::optional<std::filesystem::path> preferredScreenshotFolder(const ScreenshotFolderSettings& settings);

// The folder the screenshot tool saves into: Spectacle's save location
// when set, otherwise GNOME's Screenshots folder in Pictures (its
// translated name, else the English one). Every "~" in the value is
// replaced by the home folder. It is used when something exists there;
// otherwise the answer is the Desktop folder.
std::filesystem::path resolveScreenshotFolder(const ScreenshotFolderSettings& settings);

}  // namespace pagelark
