/*
 * Builds and runs the GTK side of the application: one undecorated window holding a WebKit view, a
 * tray menu, a global hot key and the start of the screenshot watcher. activate() opens the store
 * first and then creates the rest in a fixed order, since later steps use `native_`, `store_` and
 * `webView_` without checking them. Messages from the page arrive in receiveMessage, pass a check
 * that the view shows the app's own page, and go to the NativeApp, which answers through a reply
 * that may be kept for later. Image requests, navigations and permission requests come back from
 * WebKit through callbacks that carry the Shell pointer.
 */
#include "platform/gtk/gtk_shell.h"

#include <gdk/gdkx.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/bridge.h"
#include "app/shell_policy.h"
#include "base/build_config.h"
#include "base/files.h"
#include "capture/browser_source.h"
#include "capture/screenshot_folder.h"
#include "capture/screenshot_watcher.h"
#include "speech/speech_service.h"
#include "platform/gio_services.h"

namespace pagelark {
namespace {

// Binding and unbinding must use the same string, so both take it from here.
constexpr const char* kHotKey = "<Shift><Alt>N";
// The strip along the window's edges that moves (top) and resizes (the
// other edges and the corners) the window, which has no title bar.
constexpr int kMoveStrip = 10;
constexpr int kResizeStrip = 5;
// Corners reach further along the edges than the strips are thick, which makes them easier to hit:
// 16 pixels against 5.
constexpr int kCorner = 16;

// Page resources: web/ beside the program (the build tree), else the folder
// they were installed to, else share/pagelark/web beside a moved install.
std::filesystem::path findWebDir() {
  // For a program at /opt/p/bin/pagelark the candidates are /opt/p/bin/web, the installed folder
  // and /opt/p/share/pagelark/web. When the link cannot be read, the current folder takes the
  // place of the program's folder. When no candidate holds an index.html the first one is returned
  // anyway, and loadPage then loads nothing.
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path dir = ec ? std::filesystem::current_path(ec) : exe.parent_path();
  for (const std::filesystem::path& candidate :
       {dir / "web", std::filesystem::path(PAGELARK_INSTALLED_WEB_DIR),
        dir.parent_path() / "share" / "pagelark" / "web"}) {
    if (files::exists(candidate / "index.html")) return candidate;
  }
  return dir / "web";
}

// A null address gives an empty string. Without a '#', find returns npos and substr keeps the
// whole text.
std::string withoutFragment(const char* uri) {
  std::string text = uri ? uri : "";
  return text.substr(0, text.find('#'));
}

// One bridge reply kept for answering later, with the JavaScript context of
// its message, in which the result value is made.
struct PendingReply {
  // Takes a reference of its own on both objects, because WebKit's hold on them may end when the
  // signal handler returns, while the answer can come much later. The destructor gives both back,
  // so a copy would release them twice; hence the deleted copy operations.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // An error wins over a result. Without an error, `result` must not be null, as it is
  // dereferenced unchecked.
  void answer(const Json* result, const std::string* error) {
    if (error) {
      webkit_script_message_reply_return_error_message(reply, error->c_str());
      return;
    }
    std::optional<std::string> text = dumpJson(*result);
    JSCValue* value = text ? jsc_value_new_from_json(context, text->c_str()) : nullptr;
    // A result that cannot be written as JSON or turned into a value is answered with an error, so
    // the page's promise still settles.
    if (!value) {
      webkit_script_message_reply_return_error_message(
          reply, fileError(FileError::corruptFile).description().c_str());
      return;
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// Which edge of the window a point of the frame lies on, or nothing for the
// move strip.
std::optional<GdkWindowEdge> edgeAt(double x, double y, int width, int height) {
  // In a frame of 400 by 300, the point (12, 3) is the north-west corner, but (12, 8) gives
  // nothing and so moves the window, as it lies outside both 5-pixel strips. The point (10, 290)
  // is south-west and (3, 150) is west. The middle of the top, such as (200, 3), also gives
  // nothing: the window cannot be resized from its top edge alone.
  bool left = x < kCorner, right = x >= width - kCorner;
  bool top = y < kResizeStrip, bottom = y >= height - kResizeStrip;
  bool nearTop = y < kCorner, nearBottom = y >= height - kCorner;
  if (nearTop && left && (top || x < kResizeStrip)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (nearTop && right && (top || x >= width - kResizeStrip)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (nearBottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (nearBottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (y >= kMoveStrip && x < kResizeStrip) return GDK_WINDOW_EDGE_WEST;
  if (y >= kMoveStrip && x >= width - kResizeStrip) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

// No edge means the move strip. edgeAt does not return the plain north edge, so that value needs
// no case of its own.
const char* cursorName(std::optional<GdkWindowEdge> edge) {
  if (!edge) return "move";
  switch (*edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    default: return "default";
  }
}

gboolean framePressed(GtkWidget* frame, GdkEventButton* event, gpointer) {
  // GTK sends a double click as an extra event of another type, which is left alone here, so one
  // press starts one drag.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(frame));
  std::optional<GdkWindowEdge> edge = edgeAt(event->x, event->y, gtk_widget_get_allocated_width(frame),
                                             gtk_widget_get_allocated_height(frame));
  if (edge) {
    // The window manager carries out the drag from here on. It needs the position relative to the
    // screen, not to the frame, and the time of the press that started it.
    gtk_window_begin_resize_drag(window, *edge, int(event->button), int(event->x_root),
                                 int(event->y_root), event->time);
  } else {
    gtk_window_begin_move_drag(window, int(event->button), int(event->x_root), int(event->y_root),
                               event->time);
  }
  return TRUE;
}

gboolean frameHovered(GtkWidget* frame, GdkEventMotion* event, gpointer) {
  GdkWindow* surface = gtk_widget_get_window(frame);
  std::optional<GdkWindowEdge> edge = edgeAt(event->x, event->y, gtk_widget_get_allocated_width(frame),
                                             gtk_widget_get_allocated_height(frame));
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(frame), cursorName(edge));
  gdk_window_set_cursor(surface, cursor);
  // The window keeps a reference of its own to the cursor. A theme without this cursor name gives
  // null, and the window then uses its parent's cursor.
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

// A small grip in the middle of the move strip shows where to take the window.
gboolean drawGrip(GtkWidget* frame, cairo_t* cr, gpointer) {
  double width = gtk_widget_get_allocated_width(frame);
  cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The strip is 10 pixels high, so the line runs at y = 5.5 and, being 3 thick, covers y from 4
  // to 7 on whole pixel bounds. In a frame 400 wide it goes from x = 184 to 216, plus the round
  // ends.
  cairo_move_to(cr, width / 2 - 16, kMoveStrip / 2.0 + 0.5);
  cairo_line_to(cr, width / 2 + 16, kMoveStrip / 2.0 + 0.5);
  cairo_stroke(cr);
  return FALSE;
}

}  // namespace

void WebViewPage::evaluateScript(const std::string& script) {
  // The script runs in the page's own script world. With no callback given, neither its result nor
  // an exception is reported back here.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Shell::Shell(GtkApplication* app) : app_(app), desktop_(app), webDir_(findWebDir()) {
  pageURI_ = gio::fileURI(webDir_ / "index.html");
}

Shell::~Shell() {
  // The NativeApp must let go of the page before it is destroyed, and the page holds a plain
  // pointer to the view, so it goes before the window that contains the view.
  if (native_) native_->setPage(nullptr);
  page_.reset();
  if (window_) {
    // Destroying the window drops GTK's hold on it; the unref gives back the reference taken in
    // buildWindow.
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
  if (indicator_) g_object_unref(indicator_);
}

void Shell::activate() {
  // GApplication activates the running instance again when the program is started a second time;
  // that only brings the window forward.
  if (started_) {
    desktop_.showWindow();
    return;
  }
  started_ = true;
  // The start-up order matters: everything the page can reach exists before
  // the page loads, and the watcher and the hot key come last.
  if (!openStore()) {
    failed_ = true;
    g_application_quit(G_APPLICATION(app_));
    return;
  }
  createSpeechService();
  imageScheme_ = std::make_unique<ImageScheme>(store_);
  buildWebView();
  buildWindow();
  loadPage();
  buildMenu();
  startWatcher();
  registerHotKey();
}

bool Shell::openStore() {
  AppStore::Options options;
  options.appSupport = gio::userDataDir();
  options.preview = std::strcmp(PAGELARK_APP_ID, PAGELARK_PREVIEW_APP_ID) == 0;
  Result<std::shared_ptr<AppStore>> opened = AppStore::open(options);
  if (!opened) {
    // No window exists yet, so the dialog has no parent. gtk_dialog_run blocks in a loop of its
    // own until the user answers. Passing the description through "%s" keeps a percent sign in it
    // from being read as a format.
    GtkWidget* alert = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                              GTK_BUTTONS_OK, "%s", opened.error().description().c_str());
    gtk_window_set_title(GTK_WINDOW(alert), "Pagelark");
    gtk_dialog_run(GTK_DIALOG(alert));
    gtk_widget_destroy(alert);
    return false;
  }
  store_ = *opened;

  NativeApp::Config config;
  config.version = PAGELARK_VERSION;
  // The folder the desktop's screenshot tool saves into, for the watcher and
  // for "init".
  config.screenshotDir = resolveScreenshotFolder(currentScreenshotFolderSettings());
  // From here on `native_` exists, which the speech service, the web view and the watcher rely on.
  native_ = std::make_unique<NativeApp>(loop_, desktop_, store_, std::move(config));
  return true;
}

void Shell::createSpeechService() {
  // Its download progress reaches the page as "speech:progress" through the
  // NativeApp, which ends the service with itself.
  native_->startSpeech(SpeechService::standardOptions(store_->root()));
}

void Shell::buildWebView() {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      context, std::string(ImageScheme::scheme).c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) { static_cast<Shell*>(self)->serveImage(request); },
      this, nullptr);
  // WebKit keeps non-local pages from linking to or loading addresses of a local scheme. The app's
  // page comes from a file address, which is local itself, so it can show these images.
  webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context),
                                                       std::string(ImageScheme::scheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(bridge::channelName).c_str(), nullptr);
  // The part after "::" is the name of the message handler, so it has to equal bridge::channelName
  // or no message arrives. Returning TRUE tells WebKit that the reply is taken care of, even if it
  // is answered later.
  g_signal_connect(content, "script-message-with-reply-received::pagelark",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Shell*>(self)->receiveMessage(value, reply);
                     return TRUE;
                   }),
                   this);

  // Injection at document start puts the bridge in place before the page's own scripts run, and
  // only in the top frame. If the file cannot be read, the page still loads, but without it.
  if (Result<std::string> script = files::readFile(webDir_ / "bridge.js")) {
    WebKitUserScript* user = webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
  }

  WebKitSettings* settings = webkit_settings_new();
  // Lets the page ask for a microphone through getUserMedia; each such request ends up in
  // decidePermission.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  // Development hook for the end-to-end test: PAGELARK_TEST_SCRIPT names a
  // script injected into the page after it loaded, and the page's console
  // is written to standard output so the test can read what it reports.
  // Mock capture devices stand in for a microphone the test machine lacks.
  if (const char* testScript = std::getenv("PAGELARK_TEST_SCRIPT"); testScript && *testScript) {
    if (Result<std::string> script = files::readFile(testScript)) {
      WebKitUserScript* user = webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, user);
      webkit_user_script_unref(user);
    }
    // These two settings depend on the variable alone: they apply even when the named script
    // cannot be read.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }

  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          content, "settings", settings, nullptr));
  // The view holds its own references to these three, so the ones from their creation are given
  // back.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  // The same white as the window's style below, so the area does not change colour when the page
  // first paints.
  GdkRGBA white = {1, 1, 1, 1};
  webkit_web_view_set_background_color(webView_, &white);
  g_signal_connect(webView_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) { return static_cast<Shell*>(self)->decidePolicy(decision, type); }),
                   this);
  g_signal_connect(webView_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
                     return static_cast<Shell*>(self)->decidePermission(request);
                   }),
                   this);
  page_ = std::make_unique<WebViewPage>(webView_);
  // The NativeApp reaches the page through this pointer, which stays owned by `page_`; the
  // destructor clears it first.
  native_->setPage(page_.get());
}

void Shell::buildWindow() {
  std::optional<shell::Rect> workArea;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // Some displays, such as many Wayland sessions, name no primary monitor; the first one is used
  // then. With no monitor at all `workArea` stays empty, and windowFrame has to choose a frame
  // without it.
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    workArea = shell::Rect{double(area.x), double(area.y), double(area.width), double(area.height)};
  }
  shell::Rect frame = shell::windowFrame(workArea);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // This extra reference keeps `window_` a valid pointer even if GTK destroys the window earlier;
  // the destructor releases it.
  window_ = GTK_WIDGET(g_object_ref(window));
  gtk_window_set_application(window, app_);
  gtk_window_set_title(window, "Pagelark");
  gtk_window_set_icon_name(window, PAGELARK_APP_ID);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  GdkGeometry hints{};
  hints.min_width = int(shell::minimumWidth);
  hints.min_height = int(shell::minimumHeight);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Rounds to the nearest pixel, where a plain cast would cut off: 379.6 becomes 380, not 379.
  gtk_window_set_default_size(window, int(std::lround(frame.width)), int(std::lround(frame.height)));
  gtk_window_move(window, int(std::lround(frame.x)), int(std::lround(frame.y)));

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window, window > eventbox { background-color: #ffffff; }", -1, nullptr);
  // The style applies to the whole screen object, so it reaches each window of this program, not
  // just this one. The screen keeps its own reference to the provider.
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // The page fills the window except for a thin frame: the top strip moves
  // the window, the other edges resize it.
  GtkWidget* edges = gtk_event_box_new();
  // An event box does not ask for plain pointer motion by itself. Without the motion mask the
  // cursor would not follow the edges.
  gtk_widget_add_events(edges, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(edges, "button-press-event", G_CALLBACK(framePressed), nullptr);
  g_signal_connect(edges, "motion-notify-event", G_CALLBACK(frameHovered), nullptr);
  // Connected after the default handler, so the grip is painted over the background instead of
  // under it.
  g_signal_connect_after(edges, "draw", G_CALLBACK(drawGrip), nullptr);
  GtkWidget* view = GTK_WIDGET(webView_);
  // The margins leave the event box visible around the view, and there it receives the presses. In
  // a window of 400 by 300 the view gets 390 by 285. Margins and strip sizes must stay equal, or
  // the view would cover part of the strip or leave a dead band.
  gtk_widget_set_margin_top(view, kMoveStrip);
  gtk_widget_set_margin_start(view, kResizeStrip);
  gtk_widget_set_margin_end(view, kResizeStrip);
  gtk_widget_set_margin_bottom(view, kResizeStrip);
  gtk_container_add(GTK_CONTAINER(edges), view);
  gtk_container_add(GTK_CONTAINER(window), edges);

  // Closing only hides the window; the application keeps running.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     gtk_widget_hide(widget);
                     // TRUE stops GTK's default handler, which would destroy the window.
                     return TRUE;
                   }),
                   nullptr);

  // The desktop services need the window before showWindow() can act on it. That call comes after
  // show_all because it also raises and focuses the window.
  desktop_.setWindow(window);
  gtk_widget_show_all(window_);
  desktop_.showWindow();
}

void Shell::loadPage() {
  // Without the page file the view stays empty rather than showing WebKit's error page.
  if (!files::exists(webDir_ / "index.html")) return;
  webkit_web_view_load_uri(webView_, pageURI_.c_str());
}

void Shell::buildMenu() {
  GActionEntry actions[] = {
      {"show", +[](GSimpleAction*, GVariant*, gpointer self) { static_cast<Shell*>(self)->desktop_.showWindow(); },
       nullptr, nullptr, nullptr, {}},
      {"quit", +[](GSimpleAction*, GVariant*, gpointer self) { static_cast<Shell*>(self)->desktop_.quit(); },
       nullptr, nullptr, nullptr, {}},
  };
  // Actions added to the application are addressed with the prefix "app.", so "show" here is the
  // "app.show" of the menu item below. Renaming one means changing the other, and for "quit" the
  // shortcut as well.
  g_action_map_add_action_entries(G_ACTION_MAP(app_), actions, G_N_ELEMENTS(actions), this);
  const gchar* quitKeys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(app_, "app.quit", quitKeys);

  // The menu "Pagelark" lives in the tray, where a window without a title
  // bar has its menu; without a tray there is Ctrl+Q in the window.
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label("Toon Pagelark");
  gtk_actionable_set_action_name(GTK_ACTIONABLE(show), "app.show");
  GtkWidget* stop = gtk_menu_item_new_with_label("Stop Pagelark");
  gtk_actionable_set_action_name(GTK_ACTIONABLE(stop), "app.quit");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), stop);
  // The items must be visible themselves, or the tray would show an empty menu.
  gtk_widget_show_all(menu);

  // The application id serves both as the indicator's id and as the name of its icon in the theme.
  indicator_ = app_indicator_new(PAGELARK_APP_ID, PAGELARK_APP_ID, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator_, "Pagelark");
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  // A middle click on the tray icon, where the tray supports it, acts as the item that shows the
  // window.
  app_indicator_set_secondary_activate_target(indicator_, show);
  // A new indicator is passive, which means hidden, until this call.
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void Shell::startWatcher() {
  // Each screenshot goes with its page to the NativeApp's watched import;
  // NativeApp::shutdown() stops the watcher at the end.
  native_->startCapture(ScreenshotWatcher::systemOperations(loop_, desktop_, browser::defaultScriptRunner));
}

void Shell::registerHotKey() {
  GdkDisplay* display = gdk_display_get_default();
  // Global key grabs exist on X11 only; elsewhere there is no hot key.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  keybinder_init();
  // Without this the modifier names are read against the shifted key map
  // and the binding never fires.
  keybinder_set_use_cooked_accelerators(FALSE);
  // Binding fails, for example, when another program already holds the key. The result is kept so
  // that terminate() unbinds only what was bound.
  hotKeyBound_ = keybinder_bind(
      kHotKey,
      +[](const char*, void* self) {
        // Only queue the toggle; the key grab's dispatch is left at once.
        Shell* shell = static_cast<Shell*>(self);
        shell->loop_.post(shell->lifetime_.guard([shell] { shell->toggleWindow(); }));
      },
      this);
}

void Shell::toggleWindow() {
  if (!window_) return;
  bool visible = gtk_widget_get_visible(window_);
  // Visibility alone does not settle it, as a visible window may lie unfocused beside the one in
  // use. Focus is asked through `desktop_`, because the key grab makes GTK report it as lost.
  bool focused = desktop_.windowHasFocus();
  if (shell::hotKeyToggle(visible, focused) == shell::Toggle::hide) {
    desktop_.hideWindow();
  } else {
    desktop_.showWindow();
  }
}

void Shell::terminate() {
  // `native_` is null when the store could not be opened, so ending after a failed start skips
  // this step.
  if (native_) native_->shutdown();
  if (hotKeyBound_) {
    keybinder_unbind_all(kHotKey);
    hotKeyBound_ = false;
  }
}

bool Shell::showsOwnPage() const {
  // The fragment is ignored, so index.html#notes still counts as the own page, while
  // index.html?x=1 does not. Before anything has loaded the address is null, becomes empty and
  // does not match.
  return webView_ && withoutFragment(webkit_web_view_get_uri(webView_)) == pageURI_;
}

void Shell::receiveMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The closure may be copied, which a PendingReply cannot be, so the copies share one. The WebKit
  // references are released when the last copy goes.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Reply answer([pending](const Json* result, const std::string* error) { pending->answer(result, error); });
  // Only the app's own page may use the bridge; any other document that
  // ends up in the view is refused.
  if (!showsOwnPage() || !native_) {
    answer.reject(std::string(bridge::invalidRequest));
    return;
  }
  Json body;
  // A value without a JSON form, such as undefined, gives null, and text that does not parse is
  // replaced too. Either way the NativeApp receives a default Json and can still answer the page.
  if (char* text = jsc_value_to_json(value, 0)) {
    body = parseJson(text).value_or(Json());
    g_free(text);
  }
  native_->receive(body, answer);
}

gboolean Shell::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Other kinds, such as the decision on a response, go to WebKit's default handling. The cast to
  // a navigation decision below is valid only for these two kinds.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  bool linkActivated = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string target = uri ? uri : "";
  switch (shell::decideNavigation(linkActivated, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, target)) {
    case shell::Navigation::loadInView:
      webkit_policy_decision_use(decision);
      return TRUE;
    case shell::Navigation::openExternally:
      desktop_.openURL(target);
      // Without this the view would follow the link as well, and the app's page would be replaced.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case shell::Navigation::drop:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

gboolean Shell::decidePermission(WebKitPermissionRequest* request) {
  // FALSE hands other requests, such as location or notifications, to WebKit's default, which
  // denies them.
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  // The microphone, for dictation in our own page; nothing else.
  bool audioOnly = webkit_user_media_permission_is_for_audio_device(media) &&
                   !webkit_user_media_permission_is_for_video_device(media) &&
                   !webkit_user_media_permission_is_for_display_device(media);
  // A request for camera and microphone together is refused as a whole; it is not reduced to the
  // audio part.
  if (audioOnly && showsOwnPage()) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void Shell::serveImage(WebKitURISchemeRequest* request) {
  Result<ImageResponse> image = imageScheme_->serve(webkit_uri_scheme_request_get_uri(request));
  if (!image) {
    // The failed request gets its own copy of the error, so this one is freed here.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, image.error().description().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The image is not copied again: the GBytes points into this string and deletes it when its last
  // reference goes. The string has to live on the heap, because WebKit reads the stream after this
  // method has returned.
  auto* bytes = new std::string(std::move(image->bytes));
  GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            +[](gpointer held) { delete static_cast<std::string*>(held); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  webkit_uri_scheme_request_finish(request, stream, gint64(g_bytes_get_size(data)), image->mimeType.c_str());
  // WebKit holds the stream and the stream holds the bytes, so giving up both references here
  // leaves the data alive until it has been read.
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace pagelark
