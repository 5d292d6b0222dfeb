#include "capture/browser_source.h"

#include <glib.h>

#include "base/process.h"
#include "base/url.h"
#include "base/whitespace.h"

namespace pagelark::browser {

std::optional<PageSource> parseOutput(int exitStatus, std::string_view output) {
  if (exitStatus != 0) return std::nullopt;
  if (!g_utf8_validate(output.data(), gssize(output.size()), nullptr)) return std::nullopt;
  std::string_view text = trimWhitespace(output);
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
  return PageSource{std::string(first), std::string(trimWhitespace(title))};
}

RunOutcome runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeLimit) {
  process::Options options;
  options.timeLimit = timeLimit;
  // An address and a title fit many times over; a runner that streams more
  // is read and dropped, never kept.
  options.outputLimit = maxAnswerBytes;
  Result<process::Outcome> ran = process::run(program, arguments, options);
  RunOutcome outcome;
  if (!ran) return outcome;
  outcome.started = true;
  outcome.exitStatus = ran->signal != 0 ? 128 + ran->signal : ran->exitStatus;
  // A cut-off answer is not what the browser said.
  if (ran->outputTruncated && outcome.exitStatus == 0) outcome.exitStatus = -1;
  outcome.output = std::move(ran->output);
  return outcome;
}

}  // namespace pagelark::browser
