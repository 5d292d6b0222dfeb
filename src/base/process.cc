#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace pagelark::process {
namespace {

using Clock = std::chrono::steady_clock;

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Reads what is available without blocking, keeping at most `limit` bytes
// in `into`; false once the writer side is closed or the read fails.
bool readAvailable(int fd, std::string& into, std::size_t limit, bool& truncated) {
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      std::size_t room = into.size() < limit ? limit - into.size() : 0;
      std::size_t keep = std::min(room, std::size_t(n));
      into.append(buffer, keep);
      if (keep < std::size_t(n)) truncated = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

// The child has ended (it stays unreaped, so its pid cannot be reused
// while we may still signal its group).
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    int waited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (waited == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;
  }
}

// The child's standard streams and working folder: no input, output to
// `outputFd` (when capturing), to /dev/null or to our standard error.
class SpawnActions {
 public:
  SpawnActions(const Options& options, int outputFd) {
    posix_spawn_file_actions_init(&actions_);
    if (!options.workingDirectory.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions_, options.workingDirectory.c_str());
    }
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    switch (options.output) {
      case Options::Output::capture:
        posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
        break;
      case Options::Output::discard:
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        break;
      case Options::Output::toStandardError:
        posix_spawn_file_actions_adddup2(&actions_, STDERR_FILENO, STDOUT_FILENO);
        break;
    }
    if (!options.keepStandardError) {
      posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The child leads a process group of its own, so that a time limit ends
// everything it started, and begins with no signal blocked or ignored
// whatever its caller's thread had set.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes_, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

Result<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const Options& options, int outputFd) {
  SpawnActions actions(options, outputFd);
  SpawnAttributes attributes;
  std::string programText = program.string();
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  argv.push_back(programText.data());
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, programText.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (spawned != 0) return posixError(spawned);
  return pid;
}

// Waits for the child to end, reading its output meanwhile so that a long
// answer cannot fill the pipe and stall it; the child's end, not the
// pipe's, ends the wait. Past the time limit the child's group is asked to
// end, and made to end a grace time later.
void waitForEnd(pid_t pid, int outputFd, const Options& options, Outcome& outcome) {
  // A pidfd wakes the wait the moment the child ends; where the kernel has
  // none, the wait looks again every few milliseconds.
  Descriptor exitFd(int(::syscall(SYS_pidfd_open, pid, 0)));
  if (outputFd >= 0) ::fcntl(outputFd, F_SETFL, ::fcntl(outputFd, F_GETFL) | O_NONBLOCK);
  const Clock::time_point deadline = Clock::now() + options.timeLimit;
  Clock::time_point forceAt{};
  bool outputOpen = outputFd >= 0;
  while (!hasEnded(pid)) {
    Clock::time_point now = Clock::now();
    if (!outcome.timedOut && now >= deadline) {
      ::kill(-pid, SIGTERM);
      outcome.timedOut = true;
      forceAt = now + options.graceTime;
    } else if (outcome.timedOut && now >= forceAt) {
      // A child that ignores the request to end must not hold its caller
      // forever.
      ::kill(-pid, SIGKILL);
      forceAt = now + options.graceTime;
    }
    Clock::time_point wakeAt = outcome.timedOut ? forceAt : deadline;
    auto untilWake = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
    int timeout = int(std::clamp<long long>(untilWake + 1, 0, exitFd.get() >= 0 ? 1000 : 10));
    pollfd watched[2];
    nfds_t count = 0;
    if (outputOpen) watched[count++] = {outputFd, POLLIN, 0};
    if (exitFd.get() >= 0) watched[count++] = {exitFd.get(), POLLIN, 0};
    ::poll(watched, count, timeout);
    if (outputOpen) outputOpen = readAvailable(outputFd, outcome.output, options.outputLimit, outcome.outputTruncated);
  }
  // Whatever the child left running in its group goes with it once it was
  // told to end.
  if (outcome.timedOut) ::kill(-pid, SIGKILL);
  if (outputOpen) readAvailable(outputFd, outcome.output, options.outputLimit, outcome.outputTruncated);
}

// Reaps the ended child and notes how it ended.
void reap(pid_t pid, Outcome& outcome) {
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == pid && WIFEXITED(status)) {
    outcome.exitStatus = WEXITSTATUS(status);
  } else if (reaped == pid && WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
}

}  // namespace

Result<Outcome> run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const Options& options) {
  Descriptor readEnd, writeEnd;
  if (options.output == Options::Output::capture) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return posixError(errno);
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
  }
  Result<pid_t> pid = spawn(program, arguments, options, writeEnd.get());
  writeEnd.reset();
  if (!pid) return pid.error();
  Outcome outcome;
  waitForEnd(*pid, readEnd.get(), options, outcome);
  reap(*pid, outcome);
  return outcome;
}

}  // namespace pagelark::process
