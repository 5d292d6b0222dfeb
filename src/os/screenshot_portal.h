#pragma once

#include <chrono>
#include <functional>

#include "ports/desktop.h"

namespace pagelark::portal {

// How long the desktop's screenshot tool may stay open before the request
// is given up: the user may take a while to pick an area, but a portal that
// never answers must not leave the request hanging for the whole session.
inline constexpr std::chrono::minutes kScreenshotLimit{5};

// Asks org.freedesktop.portal.Screenshot on the session bus for an
// interactive screenshot (the desktop's own tool, where the user picks the
// screen, a window or an area) and hands the outcome to `done` on the
// main loop (GLib's default context), once: the saved file, a cancel, no
// portal on the bus, or a failure (an error reply, an answer without a
// local file, or no answer within `limit`). Everything is asynchronous; the
// main loop never waits on the bus.
void requestScreenshot(std::chrono::milliseconds limit, std::function<void(DesktopScreenshot)> done);

}  // namespace pagelark::portal
