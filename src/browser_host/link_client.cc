#include "browser_host/link_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "browser_host/framing.h"

namespace pagelark::browserlink {
namespace {

struct Connection {
  int fd = -1;
  size_t reply = 0;
  std::string unsent;
  FrameReader reader;
};

// Connects without blocking; -1 with errno set when that fails.
int connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  // The folder is private, but the peer is checked as the host checks its
  // clients: an answer names the page in front, and only a host of this
  // user may give it.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

}  // namespace

std::vector<HostReply> askHosts(const std::vector<HostSocket>& sockets, const StateRequest& request,
                                std::chrono::steady_clock::time_point deadline) {
  std::vector<HostReply> replies;
  std::vector<Connection> open;
  const std::string message = frame(encodeRequest(request));
  for (const HostSocket& socket : sockets) replies.push_back(HostReply{socket, std::nullopt, false});
  size_t next = 0;
  // Opens connections to the hosts not asked yet, up to the bound.
  auto connectMore = [&] {
    while (open.size() < maxOpenConnections && next < sockets.size()) {
      size_t index = next++;
      int fd = connectTo(sockets[index].path);
      if (fd < 0) {
        // Refused means nobody listens any more: the host died without
        // cleaning up. A full backlog (EAGAIN) is a busy host, left alone.
        if (errno == ECONNREFUSED) replies[index].removedDead = removeOwnSocket(sockets[index].path);
        continue;
      }
      open.push_back(Connection{fd, index, message, {}});
    }
  };
  connectMore();

  while (!open.empty()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    std::vector<pollfd> fds;
    for (const Connection& c : open) fds.push_back(pollfd{c.fd, short(c.unsent.empty() ? POLLIN : POLLOUT), 0});
    int ready = poll(fds.data(), fds.size(), static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      Connection& c = open[i];
      if (!fds[i].revents) continue;
      bool done = false;
      if (!c.unsent.empty()) {
        ssize_t sent = send(c.fd, c.unsent.data(), c.unsent.size(), MSG_NOSIGNAL);
        if (sent > 0) c.unsent.erase(0, sent);
        else if (errno != EAGAIN && errno != EINTR) done = true;
      } else {
        char buffer[16384];
        ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
          c.reader.feed(buffer, got);
          if (auto text = c.reader.next()) {
            replies[c.reply].answer = parseAnswer(*text);
            done = true;
          }
          done = done || c.reader.failed();
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          done = true;
        }
      }
      if (done) {
        close(c.fd);
        c.fd = -1;
      }
    }
    std::erase_if(open, [](const Connection& c) { return c.fd < 0; });
    connectMore();
  }
  for (Connection& c : open) close(c.fd);
  return replies;
}

bool isWebAddress(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

PageResult lookUpPage(const PageQuery& query) {
  auto deadline = std::chrono::steady_clock::now() + query.limit;
  PageResult result;
  auto sockets = listHostSockets(query.folder, query.browserPid);
  if (sockets.empty()) return result;

  // Leave the host time to answer from memory before the client gives up.
  auto margin = std::min<std::chrono::milliseconds>(query.limit / 4, std::chrono::milliseconds(100));
  auto longest = std::max(std::chrono::milliseconds(0), query.limit - margin);
  auto wait = std::clamp(query.confirmWait, std::chrono::milliseconds(0), longest);
  StateRequest request{query.at, std::min<int64_t>(wait.count(), maxWaitMs)};
  auto replies = askHosts(sockets, request, deadline);

  // Several hosts may answer: one per browser profile, or every browser
  // when the frontmost process is not known. The one that had the focus
  // latest wins.
  std::optional<BrowserState> best;
  for (const HostReply& reply : replies) {
    result.hostsAsked++;
    if (reply.removedDead) result.deadRemoved++;
    if (!reply.answer) continue;
    result.hostsAnswered++;
    const StateAnswer& answer = *reply.answer;
    std::optional<BrowserState> candidate;
    bool leftLately = answer.lastFocused && answer.lastFocusedUntil && query.at;
    bool leftForTool = leftLately && query.returnGrace.count() > 0 &&
                       *answer.lastFocusedUntil >= *query.at - query.returnGrace.count();
    if (answer.state && answer.state->focused) {
      candidate = answer.state;
    } else if (leftLately && query.focusGrace.count() > 0 &&
               *answer.lastFocusedUntil >= *query.at - query.focusGrace.count()) {
      candidate = answer.lastFocused;
    } else if (leftForTool && answer.focusedAgainAt &&
               *answer.focusedAgainAt <= *query.at + query.returnWithin.count()) {
      candidate = answer.lastFocused;
    } else if (leftForTool && !answer.focusedAgainAt) {
      result.awaitingReturn = true;
    }
    if (!candidate || (best && best->at >= candidate->at)) continue;
    best = candidate;
    result.browserPid = answer.browserPid;
    result.stale = answer.stale;
    result.page = (candidate->page && isWebAddress(candidate->page->url)) ? candidate->page : std::nullopt;
  }
  if (best) result.awaitingReturn = false;
  return result;
}

}  // namespace pagelark::browserlink
