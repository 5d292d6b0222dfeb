/*
 * Asks the X server which window is active, then reads a name for its application from that
 * window's properties. The whole query runs under one lock with X errors ignored, so a window that
 * closes halfway gives no answer instead of ending the program. The caller either lends its
 * display connection or has one opened and closed around the query.
 */
#include "platform/x11_frontmost.h"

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
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

std::optional<Window> activeWindow(Display* display) {
  Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type,
                                  &format, &count, &after, &data);
  std::optional<Window> window;
  // A missing property also returns Success, but with type None, so the type, format and count
  // must be checked before the data is read.
  if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data) {
    // Xlib hands over format 32 items as longs, even where a long has 64 bits.
    Window id = Window(*reinterpret_cast<unsigned long*>(data));
    if (id != None) window = id;
  }
  if (data) XFree(data);
  return window;
}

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

}  // namespace

std::optional<std::string> frontmostApplication(void* opaqueDisplay) {
  auto* display = static_cast<Display*>(opaqueDisplay);
  if (!display) return std::nullopt;
  std::lock_guard lock(trapMutex);
  // Errors from the caller's earlier requests are delivered here, while the previous handler is
  // still in place to see them.
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(ignoreErrors);
  std::optional<std::string> id;
  if (std::optional<Window> window = activeWindow(display)) {
    id = gtkApplicationId(display, *window);
    if (!id || id->empty()) id = windowClass(display, *window);
  }
  // Waits for any errors still due from this query, so that they reach the ignoring handler before
  // the previous one returns.
  XSync(display, False);
  XSetErrorHandler(previous);
  return id;
}

std::optional<std::string> frontmostApplicationOn(const char* name) {
  Display* display = XOpenDisplay(name);
  if (!display) return std::nullopt;
  std::optional<std::string> id = frontmostApplication(display);
  XCloseDisplay(display);
  return id;
}

}  // namespace pagelark::x11
