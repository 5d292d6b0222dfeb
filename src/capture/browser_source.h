#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagelark {

// The page a browser showed: its address exactly as the browser printed it
// (scheme "http" or "https") and its title, which may be empty.
struct PageSource {
  std::string url;
  std::string title;
  friend bool operator==(const PageSource&, const PageSource&) = default;
};

namespace browser {

// The program that runs the browser script, with "-e" and the script as its
// only arguments.
inline constexpr const char* defaultScriptRunner = "/usr/bin/osascript";

// How long the script runner may take before it is terminated.
inline constexpr std::chrono::milliseconds runnerTimeLimit{4000};

// The one-line script that asks the browser `applicationId` for its page;
// nothing when the application is not one of the known browsers (matched
// exactly, letter case included).
std::optional<std::string> scriptFor(std::string_view applicationId);

// Reads the runner's answer: the first line is the address, which must
// parse as a URL with the scheme "http" or "https" as written; the lines
// after it, joined by one space and trimmed, are the title. A non-zero exit
// status, output that is not UTF-8, and a first line that is no web address
// all give nothing.
std::optional<PageSource> parseOutput(int exitStatus, std::string_view output);

// What one run of a program gave.
// The most of a runner's answer that is kept; a longer answer is no page.
inline constexpr std::size_t maxAnswerBytes = std::size_t(1) << 20;

struct RunOutcome {
  bool started = false;
  // 0 only for a normal exit with status 0; a program ended by a signal
  // (the time limit included) counts as failed.
  int exitStatus = -1;
  std::string output;
};

// Runs `program` with `arguments` (no shell, standard input and error on
// the null device, standard output read completely) and waits for it. When
// it is still running after `timeLimit`, it is terminated together with
// anything it started. Blocks: call it on a worker only.
RunOutcome runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeLimit);

// The whole lookup, blocking: the script for `applicationId`, one run of
// `runner` and the parsed answer. No process is started for an application
// that is not a known browser.
std::optional<PageSource> lookUp(const std::filesystem::path& runner, const std::optional<std::string>& applicationId,
                                 std::chrono::milliseconds timeLimit = runnerTimeLimit);

}  // namespace browser
}  // namespace pagelark
