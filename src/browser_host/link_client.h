#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser_host/protocol.h"
#include "browser_host/socket_folder.h"

namespace pagelark::browserlink {

// What one host said, or why it said nothing.
struct HostReply {
  HostSocket socket;
  std::optional<StateAnswer> answer;
  // The socket refused the connection: its host is gone, and the socket
  // was removed.
  bool removedDead = false;
};

// The most connections one lookup holds open at once; further hosts are
// asked as earlier ones answer or give up.
inline constexpr size_t maxOpenConnections = 8;

// Asks the hosts in `sockets` for `request`, at most maxOpenConnections at
// a time, and waits for their answers until `deadline`. Only a socket whose
// peer runs as this user is asked. Blocks: call it off the main loop.
std::vector<HostReply> askHosts(const std::vector<HostSocket>& sockets, const StateRequest& request,
                                std::chrono::steady_clock::time_point deadline);

struct PageQuery {
  // The browser process that owns the frontmost window; absent asks every
  // running host and takes the browser that reports the focus.
  std::optional<int64_t> browserPid;
  // The moment of interest, milliseconds since 1970; absent is now.
  std::optional<int64_t> at;
  // The whole lookup, connecting and answering included.
  std::chrono::milliseconds limit{1000};
  // How long a host may wait for its browser to confirm before it answers
  // from memory; kept below `limit`.
  std::chrono::milliseconds confirmWait{250};
  // Also accept the browser's last focused state when it ended at most this
  // long before `at` (a screenshot tool may take the focus first). 0 takes
  // only the state current at `at`.
  std::chrono::milliseconds focusGrace{0};
  // Also accept the last focused state when it ended at most `returnGrace`
  // before `at` and the browser had the focus again at most `returnWithin`
  // after it: the focus left only for a screenshot tool, which gives it
  // back as it closes. This asks nothing of the program in front, so it
  // serves where its process is not known (Wayland). 0 turns it off.
  std::chrono::milliseconds returnGrace{0};
  std::chrono::milliseconds returnWithin{2000};
  std::string folder = socketFolder();
};

struct PageResult {
  // The page in front at the moment asked: only from a browser that had
  // the focus, only with an http or https address, never from a private
  // window (the extension does not report those).
  std::optional<Page> page;
  std::optional<int64_t> browserPid;
  // The page comes from memory because the browser did not answer in time.
  bool stale = false;
  int hostsAsked = 0;
  int hostsAnswered = 0;
  int deadRemoved = 0;
  // No page yet, but a browser lost the focus within `returnGrace` before
  // `at` and has not had it back so far: asking again a moment later may
  // find the screenshot tool closed.
  bool awaitingReturn = false;
};

PageResult lookUpPage(const PageQuery& query);

// True for an address whose scheme is exactly "http" or "https".
bool isWebAddress(const std::string& url);

}  // namespace pagelark::browserlink
