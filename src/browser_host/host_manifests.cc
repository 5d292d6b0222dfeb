#include "browser_host/host_manifests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "browser_host/json_value.h"
#include "browser_host/protocol.h"

namespace pagelark::browserlink {
namespace {

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p, for folders below an existing one.
bool makeFolders(const std::string& path, std::string& error) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot create " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool writeAtomically(const std::string& path, const std::string& text, std::string& error) {
  std::string temporary = path + ".pagelark-" + std::to_string(getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  int saved = errno;
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(written ? errno : saved);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string manifest(const std::string& hostPath, const std::string& allowKey, const std::string& allowed) {
  return "{\n  \"name\": " + quoteJson(hostName) +
         ",\n  \"description\": \"Pagelark: the page behind each screenshot\",\n  \"path\": " + quoteJson(hostPath) +
         ",\n  \"type\": \"stdio\",\n  \"" + allowKey + "\": [" + quoteJson(allowed) + "]\n}\n";
}

}  // namespace

std::string chromiumHostManifest(const std::string& hostPath) {
  return manifest(hostPath, "allowed_origins", std::string("chrome-extension://") + chromiumExtensionId + "/");
}

std::string firefoxHostManifest(const std::string& hostPath) {
  return manifest(hostPath, "allowed_extensions", firefoxExtensionId);
}

std::vector<UserBrowser> userBrowsers(const std::string& home, const std::string& configHome) {
  auto chromiumFamily = [&](std::string name, std::string folder) {
    std::string profile = configHome + "/" + folder;
    return UserBrowser{std::move(name), profile, profile + "/NativeMessagingHosts", false};
  };
  return {
      chromiumFamily("Chromium", "chromium"),
      chromiumFamily("Google Chrome", "google-chrome"),
      chromiumFamily("Brave", "BraveSoftware/Brave-Browser"),
      chromiumFamily("Microsoft Edge", "microsoft-edge"),
      chromiumFamily("Vivaldi", "vivaldi"),
      UserBrowser{"Firefox", home + "/.mozilla", home + "/.mozilla/native-messaging-hosts", true},
  };
}

std::vector<ManifestOutcome> writeUserManifests(const std::string& home, const std::string& configHome,
                                                const std::string& hostPath, bool evenWithoutProfile) {
  std::vector<ManifestOutcome> outcomes;
  for (const UserBrowser& browser : userBrowsers(home, configHome)) {
    ManifestOutcome outcome;
    outcome.browser = browser.name;
    outcome.path = browser.manifestFolder + "/" + hostName + ".json";
    std::string text = browser.firefox ? firefoxHostManifest(hostPath) : chromiumHostManifest(hostPath);
    if (!evenWithoutProfile && !isFolder(browser.profileFolder)) {
      outcome.status = ManifestOutcome::Status::NotInstalled;
    } else if (readSmallFile(outcome.path) == text) {
      outcome.status = ManifestOutcome::Status::Unchanged;
    } else if (makeFolders(browser.manifestFolder, outcome.error) &&
               writeAtomically(outcome.path, text, outcome.error)) {
      outcome.status = ManifestOutcome::Status::Written;
    } else {
      outcome.status = ManifestOutcome::Status::Failed;
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace pagelark::browserlink
