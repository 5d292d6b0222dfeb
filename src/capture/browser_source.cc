#include "capture/browser_source.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <glib.h>

#include "base/url.h"

extern char** environ;

namespace pagelark::browser {
namespace {

// Browsers that answer for the active tab of their front window; asked
// first.
constexpr std::array<std::string_view, 8> tabBrowsers = {
    "com.google.Chrome",   "com.google.Chrome.beta",     "com.google.Chrome.canary",
    "com.brave.Browser",   "com.microsoft.edgemac",      "company.thebrowser.Browser",
    "com.vivaldi.Vivaldi", "com.operasoftware.Opera",
};
constexpr std::string_view tabScriptEnding =
    " to tell active tab of front window to return (URL & linefeed & title)";

// Browsers that answer for their front document.
constexpr std::array<std::string_view, 2> documentBrowsers = {
    "com.apple.Safari",
    "com.apple.SafariTechnologyPreview",
};
constexpr std::string_view documentScriptEnding = " to tell front document to return (URL & linefeed & name)";

template <size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view id) {
  for (std::string_view entry : table) {
    if (entry == id) return true;
  }
  return false;
}

bool isTrimmedSpace(gunichar c) { return g_unichar_isspace(c) || c == 0x0B || c == 0x85; }

// Removes white space and line breaks (Unicode's included) from both ends
// of valid UTF-8 text.
std::string_view trim(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && isTrimmedSpace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !isTrimmedSpace(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string_view(begin, size_t(end - begin));
}

using Clock = std::chrono::steady_clock;

// Reads what is available without blocking; false once the writer side is
// closed or the read fails.
bool readAvailable(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

}  // namespace

std::optional<std::string> scriptFor(std::string_view applicationId) {
  std::string_view ending;
  if (listed(tabBrowsers, applicationId)) {
    ending = tabScriptEnding;
  } else if (listed(documentBrowsers, applicationId)) {
    ending = documentScriptEnding;
  } else {
    return std::nullopt;
  }
  std::string script = "tell application id \"";
  script += applicationId;
  script += '"';
  script += ending;
  return script;
}

std::optional<PageSource> parseOutput(int exitStatus, std::string_view output) {
  if (exitStatus != 0) return std::nullopt;
  if (!g_utf8_validate(output.data(), gssize(output.size()), nullptr)) return std::nullopt;
  std::string_view text = trim(output);
  size_t firstBreak = text.find('\n');
  std::string_view first = text.substr(0, firstBreak);
  if (!isWebURL(first)) return std::nullopt;

  std::string title;
  if (firstBreak != std::string_view::npos) {
    std::string_view rest = text.substr(firstBreak + 1);
    // Joining the remaining lines with one space is replacing each line
    // feed with a space.
    for (char c : rest) title += c == '\n' ? ' ' : c;
  }
  return PageSource{std::string(first), std::string(trim(title))};
}

RunOutcome runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeLimit) {
  RunOutcome outcome;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return outcome;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  // A group of its own lets the time limit end whatever the program started
  // too, so nothing keeps the output pipe open behind it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);

  std::string programText = program.string();
  std::vector<char*> argv;
  argv.push_back(programText.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int spawned = posix_spawn(&pid, programText.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return outcome;
  }
  outcome.started = true;
  fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);

  // Output is read while the program runs, so a long answer cannot fill the
  // pipe and stall it; the program's end, not the pipe's, ends the run.
  const Clock::time_point deadline = Clock::now() + timeLimit;
  Clock::time_point forceAt{};
  bool terminated = false;
  bool outputOpen = true;
  for (;;) {
    if (outputOpen) {
      pollfd readable{pipeFds[0], POLLIN, 0};
      poll(&readable, 1, 20);
      outputOpen = readAvailable(pipeFds[0], outcome.output);
    } else {
      poll(nullptr, 0, 10);
    }
    siginfo_t info{};
    int waited = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (waited != 0 && errno != EINTR) break;
    if (waited == 0 && info.si_pid == pid) break;
    Clock::time_point now = Clock::now();
    if (!terminated && now >= deadline) {
      kill(-pid, SIGTERM);
      terminated = true;
      forceAt = now + std::chrono::seconds(1);
    } else if (terminated && now >= forceAt) {
      // A program that ignores the request to end must not hold the
      // lookup (and with it the screenshot's report) forever.
      kill(-pid, SIGKILL);
      forceAt = now + std::chrono::seconds(1);
    }
  }
  if (terminated) kill(-pid, SIGKILL);
  if (outputOpen) readAvailable(pipeFds[0], outcome.output);
  close(pipeFds[0]);

  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == pid && WIFEXITED(status)) {
    outcome.exitStatus = WEXITSTATUS(status);
  } else if (reaped == pid && WIFSIGNALED(status)) {
    outcome.exitStatus = 128 + WTERMSIG(status);
  }
  return outcome;
}

std::optional<PageSource> lookUp(const std::filesystem::path& runner, const std::optional<std::string>& applicationId,
                                 std::chrono::milliseconds timeLimit) {
  if (!applicationId) return std::nullopt;
  std::optional<std::string> script = scriptFor(*applicationId);
  if (!script) return std::nullopt;
  RunOutcome outcome = runProgram(runner, {"-e", *script}, timeLimit);
  if (!outcome.started) return std::nullopt;
  return parseOutput(outcome.exitStatus, outcome.output);
}

}  // namespace pagelark::browser
