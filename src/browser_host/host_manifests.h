#pragma once

#include <string>
#include <vector>

namespace pagelark::browserlink {

// The host manifest a browser reads to find and trust the host at
// `hostPath`: Chromium-family browsers name the extension by origin,
// Firefox by add-on id.
std::string chromiumHostManifest(const std::string& hostPath);
std::string firefoxHostManifest(const std::string& hostPath);

// A browser that looks for host manifests in the user's home.
struct UserBrowser {
  std::string name;
  // The browser's own settings folder; it exists once the browser has run.
  std::string profileFolder;
  std::string manifestFolder;
  bool firefox = false;
};
// Chromium, Google Chrome, Brave, Microsoft Edge, Vivaldi and Firefox, with
// folders under `home` and `configHome` (normally $XDG_CONFIG_HOME or
// ~/.config).
std::vector<UserBrowser> userBrowsers(const std::string& home, const std::string& configHome);

struct ManifestOutcome {
  enum class Status { Written, Unchanged, NotInstalled, Failed };
  std::string browser;
  std::string path;
  Status status = Status::Failed;
  std::string error;
};

// Writes the host manifest of `hostPath` for each browser of userBrowsers()
// whose profile folder exists (for every one when `evenWithoutProfile`),
// replacing an older one atomically. Returns what happened per browser.
std::vector<ManifestOutcome> writeUserManifests(const std::string& home, const std::string& configHome,
                                                const std::string& hostPath, bool evenWithoutProfile = false);

}  // namespace pagelark::browserlink
