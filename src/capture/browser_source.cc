#include "capture/browser_source.h"


#include <array>

#include <glib.h>

#include "base/process.h"
#include "base/url.h"
#include "base/whitespace.h"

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
