/*
 * Asks a known browser for its current page by running a one-line AppleScript and parsing what it
 * prints. scriptFor picks the wording by browser family, lookUp runs it and blocks, and
 * lookUpOnWorker moves that blocking call off the calling thread. An application outside the two
 * tables is turned away before a process is started.
 */
#include "capture/applescript_lookup.h"

#include <array>

namespace pagelark::applescript {
namespace {

// Browsers that answer for the active tab of their front window; asked
// first.
constexpr std::array<std::string_view, 8> tabBrowsers = {
    "com.google.Chrome",     "com.google.Chrome.beta",     "com.google.Chrome.canary", "com.brave.Browser",
    "com.microsoft.edgemac", "company.thebrowser.Browser", "com.vivaldi.Vivaldi",      "com.operasoftware.Opera",
};
// The leading space separates this from the closing quote of the id. The line feed puts the
// address alone on the first line, where parseOutput expects it.
constexpr std::string_view tabScriptEnding = " to tell active tab of front window to return (URL & linefeed & title)";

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
  // The id goes between the quotes unescaped. Only ids equal to a table entry get this far, and
  // none of those contains a quote or a backslash.
  std::string script = "tell application id \"";
  script += applicationId;
  script += '"';
  script += ending;
  return script;
}

std::optional<PageSource> lookUp(const std::filesystem::path& runner, const std::optional<std::string>& applicationId,
                                 std::chrono::milliseconds timeLimit) {
  if (!applicationId) return std::nullopt;
  std::optional<std::string> script = scriptFor(*applicationId);
  if (!script) return std::nullopt;
  browser::RunOutcome outcome = browser::runProgram(runner, {"-e", *script}, timeLimit);
  // A runner that could not be started has no answer to parse. One that ran and failed is rejected
  // by parseOutput through its exit status.
  if (!outcome.started) return std::nullopt;
  return browser::parseOutput(outcome.exitStatus, outcome.output);
}

void lookUpOnWorker(EventLoop& loop, const std::filesystem::path& runner, std::optional<std::string> applicationId,
                    std::function<void(std::optional<PageSource>)> done) {
  // Only the known browsers are asked; for anything else no process starts.
  if (!applicationId || !scriptFor(*applicationId)) {
    // Here `done` runs before this function returns, so a caller must be ready for the answer
    // during the call.
    done(std::nullopt);
    return;
  }
  // The lambda copies the path and the id, because the reference `runner` may no longer be valid
  // when the worker gets to it. The default time limit of lookUp applies.
  loop.background<std::optional<PageSource>>([runner, applicationId] { return lookUp(runner, applicationId); },
                                             std::move(done));
}

}  // namespace pagelark::applescript
