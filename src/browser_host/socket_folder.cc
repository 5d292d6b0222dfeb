/*
 * Manages the folder in which hosts keep their sockets: where it is, how it is made private, what
 * the sockets are called, and how they are found and removed. The file name carries both process
 * ids, so listHostSockets can pick out a browser's hosts without connecting; it must keep reading
 * the form socketName writes. Folders and sockets count only when they belong to the effective
 * user, and they are examined without following a symbolic link.
 */
#include "browser_host/socket_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace pagelark::browserlink {
namespace {

// The whole text must be one positive decimal number: "", "0", "-5" and "12x" all give nothing.
std::optional<int64_t> number(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::string socketFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value is passed over. The fallback holds the user id, as /tmp is shared by
  // all users.
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/pagelark";
  return "/tmp/pagelark-" + std::to_string(geteuid());
}

bool preparePrivateFolder(const std::string& folder, std::string& error) {
  // A folder that exists already is no error yet; the checks below decide whether it will do. The
  // parent must exist, since mkdir creates one level only.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0) {
    error = "cannot examine " + folder + ": " + std::strerror(errno);
    return false;
  }
  // lstat describes a link itself, so a symbolic link fails here even when it leads to a folder of
  // this user.
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    error = folder + " is not a folder of this user";
    return false;
  }
  // Narrows a folder that was there before with a wider mode, such as 0755.
  if ((info.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
    error = "cannot restrict " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string socketName(int64_t browserPid, int64_t hostPid) {
  return "browser-" + std::to_string(browserPid) + "-" + std::to_string(hostPid) + ".sock";
}

// Only looks and repairs nothing, unlike preparePrivateFolder. Any right for group or others
// fails: 0750 & 077 leaves 050.
bool isPrivateFolder(const std::string& folder) {
  struct stat info;
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

std::vector<HostSocket> listHostSockets(const std::string& folder, std::optional<int64_t> browserPid) {
  struct Found {
    HostSocket socket;
    timespec changed;
  };
  std::vector<Found> found;
  std::vector<HostSocket> sockets;
  if (!isPrivateFolder(folder)) return sockets;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return sockets;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    constexpr std::string_view prefix = "browser-", suffix = ".sock";
    // The length test keeps the subtraction below from wrapping and leaves at least one character
    // for the ids.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    // "browser-1234-5678.sock" leaves "1234-5678", browser first. A second dash would end up in
    // the host part, which number() then refuses.
    std::string_view ids = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    size_t dash = ids.find('-');
    if (dash == std::string_view::npos) continue;
    auto browser = number(ids.substr(0, dash));
    auto host = number(ids.substr(dash + 1));
    if (!browser || !host || (browserPid && *browser != *browserPid)) continue;
    // The entry itself, not what a link in its place leads to.
    struct stat info;
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode) ||
        info.st_uid != geteuid()) {
      continue;
    }
    // The name is copied now because the next readdir may overwrite the entry it views.
    found.push_back(Found{HostSocket{folder + "/" + std::string(name), *browser, *host}, info.st_ctim});
  }
  closedir(dir);
  // Hosts that started last belong to the browsers running now.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.changed.tv_sec != b.changed.tv_sec) return a.changed.tv_sec > b.changed.tv_sec;
    return a.changed.tv_nsec > b.changed.tv_nsec;
  });
  // Cutting after the sort drops the oldest sockets.
  if (found.size() > maxHostsAsked) found.resize(maxHostsAsked);
  for (Found& item : found) sockets.push_back(std::move(item.socket));
  return sockets;
}

// False also when the path is already gone. The type and owner checks keep it from deleting
// anything but a socket of this user.
bool removeOwnSocket(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) return false;
  return unlink(path.c_str()) == 0;
}

}  // namespace pagelark::browserlink
