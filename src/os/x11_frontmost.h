#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The application in front on an X11 display, for the desktop binding's
// frontmost-application query. Only meaningful where the session is X11;
// elsewhere (Wayland, no display) there is no answer.
namespace pagelark::x11 {

// The window the window manager marks active (_NET_ACTIVE_WINDOW on the
// root window): nothing when no window manager keeps that property, 0
// (None) when it keeps it and no window is active. `display` is an Xlib
// Display*; the caller traps X errors.
std::optional<unsigned long> activeWindow(void* display);

// The application id of the window the window manager marks active
// (_NET_ACTIVE_WINDOW on the root window): its _GTK_APPLICATION_ID, else
// the class part of its WM_CLASS. Nothing when no window is active, the
// window is gone or carries neither. `display` is an Xlib Display*; errors
// on it are caught and never end the program.
std::optional<std::string> frontmostApplication(void* display);

// The process that owns the window in front: the _NET_WM_PID of the
// active window, or, where no window manager keeps one, of the window with
// the keyboard focus or the nearest of its ancestors that carries one.
// Nothing when no such window or property exists. `display` is an Xlib
// Display*; errors on it are caught and never end the program.
std::optional<int64_t> frontmostProcess(void* display);
std::optional<int64_t> frontmostProcessOn(const char* name);

// The same on the display named `name` (nullptr: $DISPLAY), through a
// connection of its own; nothing when that display cannot be opened.
std::optional<std::string> frontmostApplicationOn(const char* name);

}  // namespace pagelark::x11
