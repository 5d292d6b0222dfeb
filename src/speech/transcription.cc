#include "speech/transcription.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include <glib.h>

#include "base/files.h"
#include "base/uuid.h"

extern char** environ;

namespace pagelark::speech {

std::vector<std::string> toolArguments(const std::filesystem::path& model,
                                       const std::filesystem::path& input,
                                       const std::filesystem::path& outputBase) {
  return {"-m", model.string(), "-f", input.string(), "-l", "auto", "-nt", "-np", "-otxt", "-of",
          outputBase.string()};
}

std::string cleanTranscript(std::string_view text) {
  static const std::regex marker(R"(\[(BLANK_AUDIO|Muziek|Music|Stilte)\])");
  std::string unmarked = std::regex_replace(std::string(text), marker, "");

  // White space is judged per character, so that the spaces and line
  // separators of other scripts fold like ASCII ones.
  std::string folded;
  folded.reserve(unmarked.size());
  bool inSpace = false;
  const char* p = unmarked.data();
  const char* end = p + unmarked.size();
  while (p < end) {
    const char* next = g_utf8_find_next_char(p, end);
    if (!next) next = end;
    if (g_unichar_isspace(g_utf8_get_char(p))) {
      inSpace = true;
    } else {
      if (inSpace && !folded.empty()) folded += ' ';
      inSpace = false;
      folded.append(p, size_t(next - p));
    }
    p = next;
  }
  return folded;
}

Result<int> runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeLimit) {
  std::vector<char*> argv;
  std::string programText = program.string();
  argv.push_back(programText.data());
  std::vector<std::string> args = arguments;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child starts with default signal handling whatever this thread
  // blocks or ignores, so that the watchdog's SIGTERM reaches it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, programText.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return posixError(rc);

  // The watchdog may only signal while the child is unreaped, so its pid
  // cannot have been reused: the wait below notices the exit without
  // reaping, marks it under the lock, and only then collects the status.
  std::mutex mutex;
  std::condition_variable exitedChanged;
  bool exited = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!exitedChanged.wait_for(lock, timeLimit, [&] { return exited; })) ::kill(pid, SIGTERM);
  });
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(mutex);
    exited = true;
  }
  exitedChanged.notify_all();
  watchdog.join();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return posixError(errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return -1;
}

Result<std::string> runTranscription(const TranscriptionJob& job) {
  std::filesystem::path work = job.tempDir / ("pagelark-voice-" + newUUID());
  if (Status made = files::createDirectories(work); !made) return made.error();

  auto run = [&]() -> Result<std::string> {
    std::filesystem::path input = work / "in.wav";
    std::filesystem::path outputBase = work / "out";
    if (Status written = files::writeFile(input, job.audio); !written) return written.error();
    Result<int> exitStatus = runProcess(job.tool, toolArguments(job.model, input, outputBase), job.timeLimit);
    if (!exitStatus) return exitStatus.error();

    std::string text;
    if (Result<std::string> output = files::readFile(work / "out.txt"); output.ok()) {
      if (g_utf8_validate(output->data(), gssize(output->size()), nullptr)) text = std::move(*output);
    }
    if (*exitStatus != 0 && text.empty()) return fileError(FileError::corruptFile);
    return cleanTranscript(text);
  };
  Result<std::string> outcome = run();
  files::removeAllQuietly(work);
  return outcome;
}

}  // namespace pagelark::speech
