// pagelark-browser-host: the native messaging host that a browser starts
// for Pagelark's extension. Its parent process is the browser. It keeps
// what the extension reports and answers Pagelark on a Unix socket of its
// own until the browser closes the connection.
//
//   pagelark-browser-host <origin or manifest path> [extension id]
//       (started by the browser)
//   pagelark-browser-host --install-user-manifests [--all]
//       writes the per-user host manifests that point at this program

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "browser_host/framing.h"
#include "browser_host/host_core.h"
#include "browser_host/host_manifests.h"
#include "browser_host/socket_folder.h"

namespace pagelark::browserlink {
namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

int64_t wallClockMs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Pending output is capped: a peer that stops reading is not worth
// unbounded memory.
constexpr size_t maxUnsentBytes = 4 * maxFrameBytes;
constexpr size_t maxClients = 64;
// A client says what it wants at once and gets its answer within
// maxWaitMs; one that has said nothing for longer than this holds a place
// that a lookup may need, and is let go.
constexpr int64_t clientIdleMs = maxWaitMs + 3000;

int64_t steadyMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct Client {
  int fd;
  FrameReader reader;
  std::string unsent;
  int64_t lastHeard;  // steadyMs() of its connection or its last bytes
};

class HostLoop {
 public:
  explicit HostLoop(int64_t browserPid) : core_(browserPid), browserPid_(browserPid) {}

  ~HostLoop() {
    for (auto& [id, client] : clients_) close(client.fd);
    if (listener_ >= 0) close(listener_);
    // Another host may have taken the name over since; remove only our own.
    struct stat info;
    if (!socketPath_.empty() && lstat(socketPath_.c_str(), &info) == 0 && info.st_ino == socketInode_) {
      unlink(socketPath_.c_str());
    }
  }

  bool listen() {
    std::string folder = socketFolder(), error;
    if (!preparePrivateFolder(folder, error)) {
      std::fprintf(stderr, "pagelark-browser-host: %s\n", error.c_str());
      return false;
    }
    std::string path = folder + "/" + socketName(browserPid_, getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
      std::fprintf(stderr, "pagelark-browser-host: socket path too long: %s\n", path.c_str());
      return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A socket of that name is left from a dead host whose pid was reused.
    removeOwnSocket(path);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    mode_t oldMask = umask(0177);
    int bound = listener_ >= 0 ? bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) : -1;
    umask(oldMask);
    struct stat info;
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || ::listen(listener_, 16) != 0 ||
        lstat(path.c_str(), &info) != 0) {
      std::fprintf(stderr, "pagelark-browser-host: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
      return false;
    }
    socketPath_ = path;
    socketInode_ = info.st_ino;
    return true;
  }

  // `waitMask` is the signal mask while waiting: SIGTERM and SIGINT are
  // blocked everywhere else, so a stop request always ends the wait.
  void run(const sigset_t& waitMask) {
    setNonBlocking(STDIN_FILENO);
    setNonBlocking(STDOUT_FILENO);
    while (!stopRequested) {
      std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0},
                              {STDOUT_FILENO, short(toBrowser_.empty() ? 0 : POLLOUT), 0},
                              {listener_, POLLIN, 0}};
      std::vector<int64_t> ids;
      for (auto& [id, client] : clients_) {
        fds.push_back({client.fd, short(POLLIN | (client.unsent.empty() ? 0 : POLLOUT)), 0});
        ids.push_back(id);
      }
      timespec timeout{}, *limit = nullptr;
      std::optional<int64_t> waitMs;
      if (auto deadline = core_.nextDeadline()) {
        // Never longer than a wait can last, should the clock be set back.
        waitMs = std::clamp<int64_t>(*deadline - wallClockMs(), 0, maxWaitMs);
      }
      if (auto idle = nextIdleDeadline()) {
        int64_t ms = std::max<int64_t>(*idle - steadyMs(), 0);
        waitMs = waitMs ? std::min(*waitMs, ms) : ms;
      }
      if (waitMs) {
        timeout = {time_t(*waitMs / 1000), long(*waitMs % 1000) * 1000000};
        limit = &timeout;
      }
      if (ppoll(fds.data(), fds.size(), limit, &waitMask) < 0) {
        if (errno == EINTR) continue;
        return;
      }

      HostCore::Output out;
      if (fds[0].revents) {
        if (!readBrowser(out)) return;
      }
      if (fds[2].revents & POLLIN) accept();
      for (size_t i = 0; i < ids.size(); ++i) {
        if (fds[3 + i].revents) serveClient(ids[i], fds[3 + i].revents, out);
      }
      dropIdleClients();
      core_.tick(wallClockMs(), out);
      deliver(out);
      if (fds[1].revents & (POLLERR | POLLHUP)) return;
      if (!flush(STDOUT_FILENO, toBrowser_)) return;
    }
  }

 private:
  // False once the browser has closed the connection or broken the protocol.
  bool readBrowser(HostCore::Output& out) {
    char buffer[65536];
    while (true) {
      ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got == 0) return false;
      if (got < 0) return errno == EAGAIN || errno == EINTR;
      fromBrowser_.feed(buffer, got);
      while (auto message = fromBrowser_.next()) core_.browserMessage(*message, wallClockMs(), out);
      if (fromBrowser_.failed()) return false;
      if (fromBrowser_.skipped() > skippedSoFar_) {
        skippedSoFar_ = fromBrowser_.skipped();
        std::fprintf(stderr, "pagelark-browser-host: skipped a message longer than %zu bytes\n", maxFrameBytes);
      }
    }
  }

  void accept() {
    while (true) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      // The folder and the socket are private already; the peer check also
      // keeps out a process that inherited a descriptor from elsewhere.
      ucred peer{};
      socklen_t size = sizeof peer;
      if (clients_.size() >= maxClients || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
          peer.uid != geteuid()) {
        close(fd);
        continue;
      }
      clients_.emplace(nextClient_++, Client{fd, {}, {}, steadyMs()});
    }
  }

  std::optional<int64_t> nextIdleDeadline() const {
    std::optional<int64_t> earliest;
    for (const auto& [id, client] : clients_) {
      int64_t at = client.lastHeard + clientIdleMs;
      if (!earliest || at < *earliest) earliest = at;
    }
    return earliest;
  }

  void dropIdleClients() {
    int64_t now = steadyMs();
    for (auto it = clients_.begin(); it != clients_.end();) {
      if (now - it->second.lastHeard < clientIdleMs) {
        ++it;
        continue;
      }
      core_.clientGone(it->first);
      close(it->second.fd);
      it = clients_.erase(it);
    }
  }

  void serveClient(int64_t id, short events, HostCore::Output& out) {
    Client& client = clients_.at(id);
    bool drop = (events & (POLLERR | POLLNVAL)) != 0;
    if (!drop && (events & POLLIN)) {
      char buffer[16384];
      ssize_t got = recv(client.fd, buffer, sizeof buffer, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        drop = true;
      } else if (got > 0) {
        client.lastHeard = steadyMs();
        client.reader.feed(buffer, got);
        while (auto message = client.reader.next()) {
          if (!core_.clientRequest(id, *message, wallClockMs(), out)) drop = true;
        }
        drop = drop || client.reader.failed();
      }
    } else if (!drop && (events & POLLHUP)) {
      drop = true;
    }
    if (!drop && (events & POLLOUT)) drop = !flush(client.fd, client.unsent);
    if (drop) {
      core_.clientGone(id);
      close(client.fd);
      clients_.erase(id);
    }
  }

  void deliver(HostCore::Output& out) {
    for (auto& message : out.toBrowser) toBrowser_ += frame(message);
    for (auto& [id, message] : out.toClients) {
      auto it = clients_.find(id);
      if (it == clients_.end()) continue;
      it->second.unsent += frame(message);
      if (!flush(it->second.fd, it->second.unsent)) {
        core_.clientGone(id);
        close(it->second.fd);
        clients_.erase(it);
      }
    }
  }

  // Writes what it can without blocking; false when the peer is gone or
  // has stopped reading for too long.
  static bool flush(int fd, std::string& unsent) {
    while (!unsent.empty()) {
      ssize_t sent = fd == STDOUT_FILENO ? write(fd, unsent.data(), unsent.size())
                                         : send(fd, unsent.data(), unsent.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        unsent.erase(0, sent);
      } else if (errno == EAGAIN || errno == EINTR) {
        return unsent.size() <= maxUnsentBytes;
      } else {
        return false;
      }
    }
    return true;
  }

  HostCore core_;
  int64_t browserPid_;
  int listener_ = -1;
  std::string socketPath_;
  ino_t socketInode_ = 0;
  // A message from the browser too long to keep (a page the extension did
  // not cut short) is read past; the link goes on with the next one.
  FrameReader fromBrowser_{maxBrowserFrameBytes};
  size_t skippedSoFar_ = 0;
  std::string toBrowser_;
  std::map<int64_t, Client> clients_;
  int64_t nextClient_ = 1;
};

std::string ownPath() {
  char buffer[4096];
  ssize_t size = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return size > 0 ? std::string(buffer, size) : std::string();
}

int installUserManifests(bool all) {
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!home || home[0] != '/') {
    std::fprintf(stderr, "pagelark-browser-host: HOME is not set\n");
    return 1;
  }
  std::string configHome = config && config[0] == '/' ? config : std::string(home) + "/.config";
  int failures = 0;
  for (const auto& outcome : writeUserManifests(home, configHome, ownPath(), all)) {
    const char* status = "";
    switch (outcome.status) {
      case ManifestOutcome::Status::Written:
        status = "written";
        break;
      case ManifestOutcome::Status::Unchanged:
        status = "unchanged";
        break;
      case ManifestOutcome::Status::NotInstalled:
        status = "not installed";
        break;
      case ManifestOutcome::Status::Failed:
        status = "failed";
        failures++;
        break;
    }
    std::printf("%s: %s %s%s%s\n", outcome.browser.c_str(), status, outcome.path.c_str(),
                outcome.error.empty() ? "" : ": ", outcome.error.c_str());
  }
  return failures ? 1 : 0;
}

}  // namespace
}  // namespace pagelark::browserlink

int main(int argc, char** argv) {
  using namespace pagelark::browserlink;
  if (argc >= 2 && std::strcmp(argv[1], "--install-user-manifests") == 0) {
    return installUserManifests(argc >= 3 && std::strcmp(argv[2], "--all") == 0);
  }
  if (isatty(STDIN_FILENO)) {
    std::fprintf(stderr,
                 "pagelark-browser-host is started by a browser for Pagelark's extension.\n"
                 "  pagelark-browser-host --install-user-manifests [--all]\n");
    return 2;
  }
  struct sigaction stop {};
  stop.sa_handler = requestStop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  HostLoop loop(getppid());
  if (!loop.listen()) return 1;
  loop.run(waitMask);
  return 0;
}
