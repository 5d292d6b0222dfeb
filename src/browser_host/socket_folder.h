#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pagelark::browserlink {

// Where the hosts put their sockets: "$XDG_RUNTIME_DIR/pagelark", or
// "/tmp/pagelark-<uid>" when the session has no runtime folder. The app
// and the hosts must agree, so both take it from here.
std::string socketFolder();

// Creates `folder` with mode 0700, or makes sure an existing one is a real
// folder (not a link) of this user and tightens its mode to 0700. On
// failure returns false and describes why in `error`.
bool preparePrivateFolder(const std::string& folder, std::string& error);

// The socket of the host with process id `hostPid`, started by the browser
// process `browserPid`. A browser with several profiles runs one host per
// profile, hence both ids.
std::string socketName(int64_t browserPid, int64_t hostPid);

struct HostSocket {
  std::string path;
  int64_t browserPid = 0;
  int64_t hostPid = 0;
};
// True when `folder` is a real folder (not a link) of this user that no one
// else may enter or write to (no group or other permissions): only then are
// the sockets in it this user's hosts. A folder made in advance by another
// user, under the name in /tmp the hosts fall back to, fails this.
bool isPrivateFolder(const std::string& folder);

// The most host sockets one lookup asks: far more than the browsers and
// profiles of one user, few enough that a folder of hostile sockets costs
// the lookup little.
inline constexpr size_t maxHostsAsked = 32;

// The host sockets in `folder`, of the browser `browserPid` only when given:
// nothing when the folder is not private (isPrivateFolder), and only
// entries that are sockets of this user themselves, never links. At most
// maxHostsAsked, the newest first.
std::vector<HostSocket> listHostSockets(const std::string& folder, std::optional<int64_t> browserPid = std::nullopt);

// Removes `path` when it is a socket owned by this user, nothing else.
bool removeOwnSocket(const std::string& path);

}  // namespace pagelark::browserlink
