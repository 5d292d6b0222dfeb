#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "base/glib_handles.h"

typedef struct _AppIndicator AppIndicator;

namespace pagelark {

// The application's actions and its menu "Pagelark" in the tray, where a
// window without a title bar has its menu; without a tray there is Ctrl+Q
// in the window. The actions "toggle", "show" and "hide" are also how
// `pagelark --toggle`, `--show` and `--hide` reach the running instance
// through GApplication, for a hot key of the desktop's own.
class TrayMenu {
 public:
  struct Actions {
    std::function<void()> show;
    std::function<void()> hide;
    std::function<void()> toggle;
    std::function<void()> quit;
  };

  TrayMenu(GtkApplication* app, Actions actions);
  ~TrayMenu();
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

 private:
  void addActions(GtkApplication* app);

  Actions actions_;
  glib::Object<AppIndicator> indicator_;
};

}  // namespace pagelark
