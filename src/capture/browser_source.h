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

// Reads a page reader's answer: the first line is the address, which must
// parse as a URL with the scheme "http" or "https" as written; the lines
// after it, joined by one space and trimmed, are the title. A non-zero exit
// status, output that is not UTF-8, and a first line that is no web address
// all give nothing.
std::optional<PageSource> parseOutput(int exitStatus, std::string_view output);

// What one run of a program gave.
// The most of a reader's answer that is kept; a longer answer is no page.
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

}  // namespace browser
}  // namespace pagelark
