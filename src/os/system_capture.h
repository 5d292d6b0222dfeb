#pragma once

#include <filesystem>

#include "capture/screenshot_watcher.h"
#include "os/linux_page_lookup.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"

namespace pagelark {

// The Linux binding of the screenshot watcher's operations: inotify
// delivered on the GLib main context, statx creation times, the frontmost
// application of `desktop`, the AppleScript page lookup through
// `scriptRunner` on a worker (see applescript::lookUp; only the headless
// driver keeps it), and sleeps on `loop`. `loop` and `desktop` must outlive the
// operations.
ScreenshotWatcher::Operations systemCaptureOperations(EventLoop& loop, Desktop& desktop,
                                                      std::filesystem::path scriptRunner);

// The same with the Linux page lookup (see linuxpage::lookUp) instead of
// the script runner, and the process in front from `desktop`.
// `useAccessibility` tells on the main loop whether the user allowed the
// accessibility fallback.
ScreenshotWatcher::Operations linuxCaptureOperations(EventLoop& loop, Desktop& desktop, linuxpage::Options options,
                                                     std::function<bool()> useAccessibility);

}  // namespace pagelark
