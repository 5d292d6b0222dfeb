#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "capture/screenshot_watcher.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"

// The page behind a screenshot on Linux: first the browser link (the
// extension's native messaging host of the browser in front), then, when
// the user allowed it, the accessibility tree.
namespace pagelark::linuxpage {

struct Options {
  // The whole lookup, both ways together; within the script runner's
  // limit, so the capture wait keeps its bound.
  std::chrono::milliseconds limit{1000};
  // How long a host may wait for its browser before it answers from
  // memory.
  std::chrono::milliseconds confirmWait{250};
  // When a program other than a linked browser is in front as the file is
  // noticed (a screenshot tool, most likely), a browser that lost the focus
  // at most this long before the file was created still counts.
  std::chrono::milliseconds focusGrace{3000};
  // When the program in front is not known (Wayland), a browser that lost
  // the focus at most this long before the file was created counts only if
  // it had the focus back at most `returnWithin` after: GNOME's screenshot
  // tool holds the keyboard while the user picks an area and gives it back
  // as it saves. A browser left for another program gets no such return.
  std::chrono::milliseconds returnGrace{20000};
  std::chrono::milliseconds returnWithin{2000};
  // The pause before asking again when the focus has not come back yet.
  std::chrono::milliseconds returnPoll{150};
  // Where the hosts' sockets are; empty: the standard folder.
  std::string socketFolder;
  // The accessibility reader (pagelark-page-reader); empty: never used.
  std::filesystem::path pageReader;
  // How long one accessibility call may take.
  std::chrono::milliseconds accessibilityTimeout{300};
};

// How a lookup went, for tests and the benchmark.
struct Outcome {
  std::optional<PageSource> page;
  enum class Via { nothing, browserLink, accessibility } via = Via::nothing;
  // A host that may be the browser in front answered, so its answer
  // stands (a private window gives no page, and nothing else is asked).
  bool hostAnswered = false;
};

// The whole lookup, blocking: call it on a worker. `useAccessibility` is
// the user's choice, read when the screenshot was noticed.
Outcome lookUp(const Options& options, const ScreenshotWatcher::PageQuestion& question, bool useAccessibility);

// Where pagelark-page-reader is: beside the running program (a build
// tree), else in the installed helper folder.
std::filesystem::path defaultPageReader();

// The watcher's page lookup through lookUp on a worker of `loop`; each
// screenshot runs its own, so several may run at once. `useAccessibility`
// is asked on the main loop.
std::function<void(ScreenshotWatcher::PageQuestion, ScreenshotWatcher::LookupDone)> pageLookup(
    EventLoop& loop, Options options, std::function<bool()> useAccessibility);

}  // namespace pagelark::linuxpage
