#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "capture/browser_source.h"
#include "ports/event_loop.h"

// The page lookup by AppleScript: the frontmost application, named by its
// bundle id, is asked for its page through a script runner (osascript)
// with a one-line script. Linux browsers answer no such script; the
// headless driver keeps this lookup because its protocol offers it
// (`--page-lookup script`, `--script-runner`), where a test's own runner
// stands in for a browser. The desktop app uses the Linux lookup instead.
namespace pagelark::applescript {

// The program that runs the script, with "-e" and the script as its only
// arguments.
inline constexpr const char* defaultRunner = "/usr/bin/osascript";

// How long the script runner may take before it is terminated.
inline constexpr std::chrono::milliseconds runnerTimeLimit{4000};

// The one-line script that asks the browser `applicationId` (a bundle id)
// for its page; nothing when the application is not one of the known
// browsers (matched exactly, letter case included).
std::optional<std::string> scriptFor(std::string_view applicationId);

// The whole lookup, blocking: the script for `applicationId`, one run of
// `runner` and the parsed answer. No process is started for an application
// that is not a known browser.
std::optional<PageSource> lookUp(const std::filesystem::path& runner, const std::optional<std::string>& applicationId,
                                 std::chrono::milliseconds timeLimit = runnerTimeLimit);

// The same on a worker of `loop`; `done` gets the answer on the main loop,
// at once for an application that is not a known browser.
void lookUpOnWorker(EventLoop& loop, const std::filesystem::path& runner, std::optional<std::string> applicationId,
                    std::function<void(std::optional<PageSource>)> done);

}  // namespace pagelark::applescript
