#pragma once

#include <optional>
#include <string>

// The application in front on an X11 display, for the desktop binding's
// frontmost-application query. Only meaningful where the session is X11;
// elsewhere (Wayland, no display) there is no answer.
namespace pagelark::x11 {

// The application id of the window the window manager marks active
// (_NET_ACTIVE_WINDOW on the root window): its _GTK_APPLICATION_ID, else
// the class part of its WM_CLASS. Nothing when no window is active, the
// window is gone or carries neither. `display` is an Xlib Display*; errors
// on it are caught and never end the program.
std::optional<std::string> frontmostApplication(void* display);

// The same on the display named `name` (nullptr: $DISPLAY), through a
// connection of its own; nothing when that display cannot be opened.
std::optional<std::string> frontmostApplicationOn(const char* name);

}  // namespace pagelark::x11
