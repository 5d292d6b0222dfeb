/*
 * Works out, for a fixed table of browsers, how far each one's link to this program has come, and
 * writes the manifests that let browsers start the host. Both public methods join three sources:
 * program files on disk, the processes under procRoot, and the per-user folders from
 * browserlink::userBrowsers, matched to the table by name. status() only reads and reports the
 * first obstacle it meets for each installed browser; installManifests() writes to the user's
 * folders, not the system's. Nothing is cached between calls, so a status() after an install sees
 * the new files.
 */
#include "os/browser_link_setup.h"

#include "os/gio_services.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <array>
#include <cerrno>
#include <map>
#include <set>

#include "base/texts.h"
#include "browser_host/host_manifests.h"
#include "browser_host/socket_folder.h"
#include "os/gio_services.h"

#ifndef PAGELARK_EXTENSION_FOLDER
// The fallback for when no extension/chromium is found near the running program; a build can
// define its own folder.
#define PAGELARK_EXTENSION_FOLDER "/usr/local/share/pagelark/extension"
#endif

namespace pagelark {
namespace {

// Browsers find a native messaging host by file name, the host's name plus .json, so this must
// stay equal to the name inside the manifests and the one the extension asks for.
constexpr const char* manifestName = "org.pagelark.browser_host.json";

struct KnownBrowser {
  // The key in the connected and running sets, and the id status() returns.
  const char* id;
  // As browserlink::userBrowsers names it.
  const char* name;
  // One existing path is enough to count as installed. The paths are absolute because systemRoot
  // is put before them by plain concatenation.
  std::vector<const char*> programs;
  // The file names of the browser process's program.
  std::vector<const char*> processNames;
  // Empty where only the user's folder is looked at.
  std::vector<const char*> systemManifestFolders;
  // Chooses the manifest format and the advice for a missing extension.
  bool firefox;
};

// The table is static because browserOfProcess() hands out pointers into it. Its order is the
// order of the browsers in both results.
const std::vector<KnownBrowser>& knownBrowsers() {
  static const std::vector<KnownBrowser> browsers = {
      {"chromium",
       "Chromium",
       {"/usr/lib/chromium/chromium", "/usr/bin/chromium", "/snap/bin/chromium"},
       {"chromium"},
       {"/etc/chromium/native-messaging-hosts"},
       false},
      {"chrome",
       "Google Chrome",
       {"/opt/google/chrome/chrome", "/usr/bin/google-chrome-stable"},
       {"chrome"},
       {"/etc/opt/chrome/native-messaging-hosts"},
       false},
      {"brave", "Brave", {"/opt/brave.com/brave/brave", "/usr/bin/brave-browser"}, {"brave"}, {}, false},
      {"edge",
       "Microsoft Edge",
       {"/opt/microsoft/msedge/msedge", "/usr/bin/microsoft-edge"},
       {"msedge"},
       {"/etc/opt/edge/native-messaging-hosts"},
       false},
      {"vivaldi", "Vivaldi", {"/opt/vivaldi/vivaldi", "/usr/bin/vivaldi"}, {"vivaldi-bin", "vivaldi"}, {}, false},
      {"firefox",
       "Firefox",
       {"/usr/lib/firefox-esr/firefox-esr", "/usr/lib/firefox/firefox", "/usr/bin/firefox", "/usr/bin/firefox-esr"},
       {"firefox-esr", "firefox", "firefox-bin"},
       {"/usr/lib/mozilla/native-messaging-hosts", "/usr/lib64/mozilla/native-messaging-hosts"},
       true},
  };
  return browsers;
}

// stat follows links, so a dangling link counts as absent, as does a path that may not be reached.
bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Signal 0 only tests for the process, and EPERM means it exists under another user. The check for
// a positive pid comes first because kill() takes 0 and negative numbers as process groups.
bool processAlive(int64_t pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// The browser whose program the process runs; nothing for any other.
const KnownBrowser* browserOfProcess(const std::string& procRoot, int64_t pid) {
  std::string link = procRoot + "/" + std::to_string(pid) + "/exe";
  char target[4096];
  // readlink adds no terminating zero, so the string is built from the length. It fails for a
  // process that has ended or whose link this user may not read, which leaves other users'
  // browsers out for an ordinary user.
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return nullptr;
  std::string program(target, size_t(length));
  // A program replaced by an update reads "… (deleted)".
  if (program.ends_with(" (deleted)")) program.resize(program.size() - 10);
  // Only the last part is compared, and exactly: "/opt/google/chrome/chrome (deleted)" first loses
  // its 10-character suffix, then gives "chrome".
  std::string name = program.substr(program.rfind('/') + 1);
  for (const KnownBrowser& browser : knownBrowsers()) {
    for (const char* processName : browser.processNames) {
      if (name == processName) return &browser;
    }
  }
  return nullptr;
}

// The browsers with at least one running process of this user.
std::set<std::string> runningBrowsers(const std::string& procRoot) {
  std::set<std::string> running;
  DIR* dir = opendir(procRoot.c_str());
  if (!dir) return running;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Only names that are a number throughout are processes: "1234" passes, while "self" stops
    // strtol at its first letter and is skipped.
    if (*end != '\0' || pid <= 0) continue;
    // A browser runs many processes; the set keeps its id once.
    if (const KnownBrowser* browser = browserOfProcess(procRoot, pid)) running.insert(browser->id);
  }
  closedir(dir);
  return running;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The host a manifest names must be a program the browser can start: a
// regular file (after links) this user may execute, named by an absolute
// path, as browsers require.
bool runnableHost(const std::string& path) {
  struct stat info {};
  // The regular-file test is needed as well as X_OK, since a folder that may be entered passes
  // access() too.
  return !path.empty() && path.front() == '/' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// Climbs from the running program's folder and returns the first match, or an empty path when
// there is none. A program in /b/src/app tries /b/src/app, /b/src and /b.
std::filesystem::path beside(const char* relative) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  for (std::filesystem::path folder = self.parent_path(); !folder.empty() && folder != folder.root_path();
       folder = folder.parent_path()) {
    if (exists(folder / relative)) return folder / relative;
    // CMakeCache.txt marks the top of a build tree. It is tested after the wanted file so that the
    // top itself is still searched, but nothing above it.
    if (exists(folder / "CMakeCache.txt")) break;
  }
  return {};
}

}  // namespace

SystemBrowserLinkSetup::Places SystemBrowserLinkSetup::standardPlaces() {
  Places places;
  places.home = g_get_home_dir();
  places.configHome = g_get_user_config_dir();
  places.socketFolder = browserlink::socketFolder();
  std::filesystem::path host = beside("src/browser_host/pagelark-browser-host");
  places.hostPath = host.empty() ? std::string(PAGELARK_BROWSER_HOST_PATH) : host.string();
  std::filesystem::path extension = beside("extension/chromium");
  // The search is for the chromium subfolder, but the place kept is its parent:
  // /b/extension/chromium gives /b/extension.
  places.extensionFolder =
      extension.empty() ? std::filesystem::path(PAGELARK_EXTENSION_FOLDER) : extension.parent_path();
  return places;
}

Json SystemBrowserLinkSetup::status() {
  // Live hosts, each tied to its browser by the program of its parent.
  std::set<std::string> connected;
  for (const browserlink::HostSocket& socket : browserlink::listHostSockets(places_.socketFolder)) {
    // A socket file can outlast its host, so one whose process is gone does not count as a
    // connection.
    if (!processAlive(socket.hostPid)) continue;
    if (const KnownBrowser* browser = browserOfProcess(places_.procRoot, socket.browserPid)) {
      connected.insert(browser->id);
    }
  }
  std::set<std::string> running = runningBrowsers(places_.procRoot);
  // Keyed by name, the only field shared with the table.
  std::map<std::string, browserlink::UserBrowser> user;
  for (browserlink::UserBrowser& browser : browserlink::userBrowsers(places_.home, places_.configHome)) {
    user.emplace(browser.name, std::move(browser));
  }

  bool hostRunnable = runnableHost(places_.hostPath);
  Json browsers = Json::array();
  for (const KnownBrowser& browser : knownBrowsers()) {
    // A browser seen running counts as installed even if its program is at a path the table does
    // not list.
    bool installed = connected.count(browser.id) || running.count(browser.id);
    for (const char* program : browser.programs) installed = installed || exists(places_.systemRoot + program);
    if (!installed) continue;

    bool manifest = false;
    if (auto it = user.find(browser.name); it != user.end()) {
      // Only the file's presence is tested; its contents are not read.
      manifest = exists(it->second.manifestFolder + "/" + manifestName);
    }
    for (const char* folder : browser.systemManifestFolders) {
      manifest = manifest || exists(places_.systemRoot + folder + "/" + manifestName);
    }

    std::string state;
    std::string_view advice;
    // The order of these cases matters: each assumes the earlier ones are ruled out. A live
    // connection comes first because it proves the link works, whatever the files on disk suggest.
    if (connected.count(browser.id)) {
      state = "connected";
      advice = texts::linkConnected;
    } else if (!hostRunnable) {
      // Whatever a manifest says, no browser can start a host that is not there.
      state = "hostMissing";
      advice = texts::linkHostMissing;
    } else if (!manifest) {
      state = "manifestMissing";
      advice = texts::linkManifestMissing;
    } else if (running.count(browser.id)) {
      // Host and manifest are in place and the browser runs, yet no live host belongs to it: what
      // is left to explain this is the extension that would have started one.
      state = "extensionMissing";
      advice = browser.firefox ? texts::linkExtensionMissingFirefox : texts::linkExtensionMissingChromium;
    } else {
      state = "notRunning";
      advice = texts::linkNotRunning;
    }
    browsers.push_back(Json{{"id", browser.id}, {"name", browser.name}, {"state", state}, {"advice", advice}});
  }
  return Json{{"browsers", std::move(browsers)}};
}

Json SystemBrowserLinkSetup::installManifests() {
  Json written = Json::array();
  Json failed = Json::array();
  std::map<std::string, browserlink::UserBrowser> user;
  for (browserlink::UserBrowser& browser : browserlink::userBrowsers(places_.home, places_.configHome)) {
    user.emplace(browser.name, std::move(browser));
  }
  std::set<std::string> running = runningBrowsers(places_.procRoot);
  // A manifest naming a host that is not there would only turn "not
  // installed" into "not started": none is written then.
  bool hostRunnable = runnableHost(places_.hostPath);
  for (const KnownBrowser& browser : knownBrowsers()) {
    bool installed = running.count(browser.id) > 0;
    for (const char* program : browser.programs) installed = installed || exists(places_.systemRoot + program);
    auto it = user.find(browser.name);
    // A browser without a known user folder is passed over and appears in neither list.
    if (!installed || it == user.end()) continue;
    if (!hostRunnable) {
      failed.push_back(
          Json{{"browser", browser.name}, {"error", std::string(texts::linkHostNotRunnable) + places_.hostPath}});
      continue;
    }
    std::string path = it->second.manifestFolder + "/" + manifestName;
    std::string text = browser.firefox ? browserlink::firefoxHostManifest(places_.hostPath)
                                       : browserlink::chromiumHostManifest(places_.hostPath);
    // The folder must exist before the file is written, and || skips the write when it cannot be
    // made. g_file_set_contents replaces an older manifest by renaming a finished temporary file,
    // so a browser does not read half a manifest. A failure is recorded and the loop goes on to
    // the next browser.
    if (g_mkdir_with_parents(folderOf(path).c_str(), 0700) != 0 ||
        !g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), nullptr)) {
      failed.push_back(
          Json{{"browser", browser.name}, {"error", std::string(texts::linkManifestNotWritten) + folderOf(path)}});
    } else {
      written.push_back(browser.name);
    }
  }
  return Json{{"written", std::move(written)}, {"failed", std::move(failed)}};
}

}  // namespace pagelark
