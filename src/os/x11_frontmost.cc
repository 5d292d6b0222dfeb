/*
 * Finds which application or process is in front by reading window properties from an X11 display.
 * The queries that take a display share one pattern: lock the mutex, let pending errors reach the
 * current handler, swap in one that ignores errors, read, then wait for the server again before
 * putting the old handler back. Within that bracket activeWindow gives the window, and the helpers
 * read its id, class or process. The variants that take a display name open and close a connection
 * of their own around the same queries.
 */
#include "os/x11_frontmost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

namespace pagelark::x11 {
namespace {

// Xlib's default error handler ends the program, and a window can vanish
// between reading its id and reading its properties. The handler is
// process-wide, so concurrent queries take turns.
std::mutex trapMutex;
// Xlib ignores the return value. A request that failed still shows in the result of its own call,
// which is why the helpers test each status.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> gtkApplicationId(Display* display, Window window) {
  Atom property = XInternAtom(display, "_GTK_APPLICATION_ID", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int status =
      XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count, &after, &data);
  std::optional<std::string> id;
  // Success alone is not enough: Xlib also returns it for a property that is missing (type None)
  // or of another type, with no items. The length of 1024 counts 32-bit units, so at most 4096
  // bytes of the id are read.
  if (status == Success && type == utf8 && format == 8 && count > 0 && data) {
    id = std::string(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  return id;
}

std::optional<std::string> windowClass(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return std::nullopt;
  std::optional<std::string> name;
  if (hint.res_class && *hint.res_class) name = std::string(hint.res_class);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return name;
}

std::optional<int64_t> windowPid(Display* display, Window window) {
  Atom property = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int status =
      XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data);
  std::optional<int64_t> pid;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 1 && data) {
    // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, so reading through
    // a 32-bit pointer type would not match the array.
    unsigned long value = *reinterpret_cast<unsigned long*>(data);
    if (value > 0) pid = int64_t(value);
  }
  if (data) XFree(data);
  return pid;
}

// The focus window or the closest ancestor with a process id: toolkits
// often give the focus to a child of the top-level window.
std::optional<int64_t> focusedWindowPid(Display* display) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  Window root = DefaultRootWindow(display);
  // None and PointerRoot are special focus values, not windows to query. The depth limit bounds
  // the number of round trips to the server.
  for (int depth = 0; focus != None && focus != PointerRoot && focus != root && depth < 32; ++depth) {
    if (std::optional<int64_t> pid = windowPid(display, focus)) return pid;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &rootReturn, &parent, &children, &count)) break;
    if (children) XFree(children);
    focus = parent;
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned long> activeWindow(void* opaqueDisplay) {
  auto* display = static_cast<Display*>(opaqueDisplay);
  Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type, &format,
                                  &count, &after, &data);
  std::optional<unsigned long> window;
  if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data) {
    window = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return window;
}

std::optional<std::string> frontmostApplication(void* opaqueDisplay) {
  auto* display = static_cast<Display*>(opaqueDisplay);
  if (!display) return std::nullopt;
  std::lock_guard lock(trapMutex);
  // Errors from requests made before this point are delivered now, while the caller's handler is
  // still in place.
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(ignoreErrors);
  std::optional<std::string> id;
  if (std::optional<Window> window = activeWindow(display); window && *window != None) {
    id = gtkApplicationId(display, *window);
    // An empty GTK id counts as missing, so the class still gets its chance.
    if (!id || id->empty()) id = windowClass(display, *window);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return id;
}

std::optional<int64_t> frontmostProcess(void* opaqueDisplay) {
  auto* display = static_cast<Display*>(opaqueDisplay);
  if (!display) return std::nullopt;
  std::lock_guard lock(trapMutex);
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(ignoreErrors);
  std::optional<int64_t> pid;
  std::optional<Window> window = activeWindow(display);
  if (window && *window != None) {
    pid = windowPid(display, *window);
  } else if (!window) {
    // Only a missing property leads to the keyboard focus. A value of None means a window manager
    // answered that nothing is active, and the result stays empty.
    pid = focusedWindowPid(display);
  }
  // Late errors from the reads above must arrive while they are still ignored; after the swap they
  // would go to the previous handler.
  XSync(display, False);
  XSetErrorHandler(previous);
  return pid;
}

std::optional<int64_t> frontmostProcessOn(const char* name) {
  Display* display = XOpenDisplay(name);
  if (!display) return std::nullopt;
  std::optional<int64_t> pid = frontmostProcess(display);
  XCloseDisplay(display);
  return pid;
}

std::optional<std::string> frontmostApplicationOn(const char* name) {
  Display* display = XOpenDisplay(name);
  if (!display) return std::nullopt;
  std::optional<std::string> id = frontmostApplication(display);
  XCloseDisplay(display);
  return id;
}

}  // namespace pagelark::x11
