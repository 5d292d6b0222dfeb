#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "app/image_scheme.h"
#include "app/native_app.h"
#include "base/lifetime.h"
#include "os/glib_event_loop.h"
#include "shell/gtk/gtk_desktop.h"
#include "shell/gtk/hot_key.h"
#include "shell/gtk/page_view.h"
#include "shell/gtk/session_end.h"
#include "shell/gtk/test_hooks.h"
#include "shell/gtk/tray_menu.h"
#include "shell/gtk/window_frame.h"
#include "shell/gtk/window_places.h"

namespace pagelark {

// The desktop application, put together from its parts: the app on its
// store (NativeApp), the page in its web view (PageView), the window
// (WindowFrame) and where it was (WindowPlaces), the tray (TrayMenu), the
// global hot key (HotKey) and the ways the session ends it (SessionEnd).
// Lives on the GTK main loop for the whole run of the GtkApplication.
class Shell {
 public:
  explicit Shell(GtkApplication* app);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The application was started; a later start of the program (GtkApplication
  // forwards it here) only shows the window.
  void activate();
  // Makes the view and starts loading the page, once; before the application
  // is registered this may be in vain (another instance runs), and is
  // undone when the shell goes.
  void preparePage();
  // The first start leaves the window hidden (--hidden, the login entry).
  void startHidden() { startHidden_ = true; }
  // The application ends: the page saves what it still holds, then the
  // watcher stops and the hot key is released. Every change before was
  // saved through the bridge already.
  void terminate();
  // Ends the app once the page has saved what it holds (every way of
  // quitting: the menu, Ctrl+Q, a signal).
  void requestQuit();
  // The session manager asks whether the session may end.
  void queryEnd();
  // True when the store could not be opened and the application ended.
  bool failed() const { return failed_; }

 private:
  bool openStore();
  void dropPage();
  void buildWindow();
  void startWatcher();
  void toggleWindow();

  GtkApplication* app_;
  GLibEventLoop loop_;
  GtkDesktop desktop_;
  TestHooks hooks_;
  std::filesystem::path webDir_;
  std::shared_ptr<AppStore> store_;
  std::unique_ptr<NativeApp> native_;
  std::unique_ptr<ImagePreviews> previews_;
  std::unique_ptr<ImageScheme> imageScheme_;
  std::unique_ptr<PageView> page_;
  WindowPlaces places_;
  std::unique_ptr<WindowFrame> frame_;
  std::unique_ptr<TrayMenu> tray_;
  std::unique_ptr<HotKey> hotKey_;
  std::unique_ptr<SessionEnd> sessionEnd_;
  bool startHidden_ = false;
  bool started_ = false;
  bool failed_ = false;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
