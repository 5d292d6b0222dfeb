#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "base/glib_handles.h"

namespace pagelark {

// The desktop's GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts),
// where it is offered: one shortcut, "toggle", proposed as Shift+Alt+N; the
// desktop asks the user to confirm it and may give it another key. Where
// there is no portal or no such interface, nothing happens and nothing is
// reported. Main loop only.
class ShortcutsPortal {
 public:
  // `activated` runs on the main loop each time the shortcut is pressed;
  // `bound` once, when the desktop has bound it.
  ShortcutsPortal(std::function<void()> activated, std::function<void()> bound);
  ~ShortcutsPortal();
  ShortcutsPortal(const ShortcutsPortal&) = delete;
  ShortcutsPortal& operator=(const ShortcutsPortal&) = delete;

  void start();

 private:
  // Calls `method` of the portal whose answer comes as a Response signal on
  // a request object; `then` gets the response's results.
  void request(const char* method, GVariant* parameters, const std::string& token,
               void (*then)(ShortcutsPortal*, GVariant* results));
  static void sessionCreated(ShortcutsPortal* self, GVariant* results);
  static void shortcutsBound(ShortcutsPortal* self, GVariant* results);

  std::function<void()> activated_;
  std::function<void()> bound_;
  glib::Object<GDBusConnection> bus_;
  glib::Object<GCancellable> cancellable_;
  std::string session_;
  guint responseSignal_ = 0;
  guint activatedSignal_ = 0;
};

}  // namespace pagelark
