#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/image_scheme.h"
#include "app/native_app.h"
#include "app/shell_policy.h"
#include "app/wiring.h"
#include "base/lifetime.h"
#include "os/glib_event_loop.h"
#include "shell/gtk/gtk_desktop.h"
#include "shell/gtk/shortcuts_portal.h"

typedef struct _AppIndicator AppIndicator;

namespace pagelark {

// The page in the web view, as the core writes events into it.
class WebViewPage final : public PagePort {
 public:
  explicit WebViewPage(WebKitWebView* view) : view_(view) {}
  void sendEvent(std::string_view name, const Json& payload) override;

 private:
  WebKitWebView* view_;
};

// The desktop application: opens the store, builds the web view with the
// bridge and the image scheme, the floating window, the tray menu and the
// global hot key, and takes them down at the end. Lives on the GTK main
// loop for the whole run of the GtkApplication.
class Shell {
 public:
  explicit Shell(GtkApplication* app);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The application was started; a later start of the program (GtkApplication
  // forwards it here) only shows the window.
  void activate();
  // The first start leaves the window hidden (--hidden, the login entry).
  void startHidden() { startHidden_ = true; }
  // The application ends: stops the watcher and releases the hot key. Saves
  // nothing; every change was saved through the bridge already.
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
  static wiring::AppOptions testAppOptions();
  void buildWebView();
  void buildWindow();
  void loadPage();
  void buildMenu();
  void startWatcher();
  void registerHotKey();
  void watchSignals();
  void pageTerminated();
  void toggleWindow();
  // The window's place, remembered per monitor configuration in
  // $XDG_STATE_HOME/pagelark/window.json (X11 only: elsewhere a window
  // cannot place itself).
  std::optional<shell::Rect> rememberedFrame(GdkDisplay* display);
  void rememberPlace();
  void placeChanged();
  bool showsOwnPage() const;

  void receiveMessage(JSCValue* value, WebKitScriptMessageReply* reply);
  gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  gboolean decidePermission(WebKitPermissionRequest* request);
  void serveImage(WebKitURISchemeRequest* request);

  GtkApplication* app_;
  GLibEventLoop loop_;
  GtkDesktop desktop_;
  std::filesystem::path webDir_;
  std::string pageURI_;
  std::shared_ptr<AppStore> store_;
  std::unique_ptr<NativeApp> native_;
  std::unique_ptr<ImageScheme> imageScheme_;
  WebKitWebView* webView_ = nullptr;
  std::unique_ptr<WebViewPage> page_;
  GtkWidget* window_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  bool hotKeyBound_ = false;
  std::vector<guint> signalSources_;
  guint sessionInhibit_ = 0;
  // Under Wayland: the desktop's global shortcut, where it offers one.
  std::unique_ptr<ShortcutsPortal> shortcuts_;
  bool startHidden_ = false;
  guint placeTimer_ = 0;
  bool started_ = false;
  bool failed_ = false;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
