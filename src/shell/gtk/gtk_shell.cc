#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/event_script.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
// Xlib's macro would turn our Status into int in the headers below.
#undef Status

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/bridge.h"
#include "app/shell_policy.h"
#include "app/wiring.h"
#include "base/build_config.h"
#include "base/files.h"
#include "base/texts.h"
#include "capture/browser_source.h"
#include "capture/screenshot_folder.h"
#include "capture/screenshot_watcher.h"
#include "speech/speech_service.h"
#include "os/gio_services.h"
#include "os/browser_link_setup.h"
#include "os/system_capture.h"

namespace pagelark {
namespace {

constexpr const char* kHotKey = "<Shift><Alt>N";
// The strip along the window's edges that moves (top) and resizes (the
// other edges and the corners) the window, which has no title bar.
constexpr int kMoveStrip = 10;
constexpr int kResizeStrip = 5;
constexpr int kCorner = 16;

// Page resources: web/ beside the program (the build tree), else the folder
// they were installed to, else share/pagelark/web beside a moved install.
std::filesystem::path findWebDir() {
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

std::string withoutFragment(const char* uri) {
  std::string text = uri ? uri : "";
  return text.substr(0, text.find('#'));
}

// One bridge reply kept for answering later, with the JavaScript context of
// its message, in which the result value is made.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const Json* result, const std::string* error) {
    if (error) {
      webkit_script_message_reply_return_error_message(reply, error->c_str());
      return;
    }
    std::optional<std::string> text = dumpJson(*result);
    JSCValue* value = text ? jsc_value_new_from_json(context, text->c_str()) : nullptr;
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
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(frame));
  std::optional<GdkWindowEdge> edge = edgeAt(event->x, event->y, gtk_widget_get_allocated_width(frame),
                                             gtk_widget_get_allocated_height(frame));
  if (edge) {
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
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

// A small grip in the middle of the move strip shows where to take the window.
// WebKit's context menu for editable text offers "Font" and "Insert Unicode
// Control Character"; neither means anything in a note whose formatting is
// the page's own. They go, with the separators they leave doubled or at
// either end.
gboolean trimContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  for (GList* item = webkit_context_menu_get_items(menu); item;) {
    GList* next = item->next;
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(entry);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU || action == WEBKIT_CONTEXT_MENU_ACTION_UNICODE) {
      webkit_context_menu_remove(menu, entry);
    }
    item = next;
  }
  std::vector<WebKitContextMenuItem*> separators;
  WebKitContextMenuItem* trailing = nullptr;
  bool afterSeparator = true;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (!webkit_context_menu_item_is_separator(entry)) {
      afterSeparator = false;
      trailing = nullptr;
    } else if (afterSeparator) {
      separators.push_back(entry);
    } else {
      afterSeparator = true;
      trailing = entry;
    }
  }
  if (trailing) separators.push_back(trailing);
  for (WebKitContextMenuItem* separator : separators) webkit_context_menu_remove(menu, separator);
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean drawGrip(GtkWidget* frame, cairo_t* cr, gpointer) {
  double width = gtk_widget_get_allocated_width(frame);
  cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, width / 2 - 16, kMoveStrip / 2.0 + 0.5);
  cairo_line_to(cr, width / 2 + 16, kMoveStrip / 2.0 + 0.5);
  cairo_stroke(cr);
  return FALSE;
}

std::filesystem::path placeFile() {
  return std::filesystem::path(g_get_user_state_dir()) / "pagelark" / "window.json";
}

std::vector<shell::Rect> monitorRects(GdkDisplay* display) {
  std::vector<shell::Rect> rects;
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    rects.push_back({double(area.x), double(area.y), double(area.width), double(area.height)});
  }
  return rects;
}

std::optional<shell::Rect> workAreaOf(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return shell::Rect{double(area.x), double(area.y), double(area.width), double(area.height)};
}

}  // namespace

void WebViewPage::sendEvent(std::string_view name, const Json& payload) {
  std::optional<std::string> script = gtkshell::eventScript(name, payload);
  if (!script) return;
  webkit_web_view_evaluate_javascript(view_, script->c_str(), gssize(script->size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Shell::Shell(GtkApplication* app) : app_(app), desktop_(app, loop_), webDir_(findWebDir()) {
  pageURI_ = gio::fileURI(webDir_ / "index.html");
}

Shell::~Shell() {
  if (placeTimer_) g_source_remove(placeTimer_);
  if (native_) native_->setPage(nullptr);
  page_.reset();
  if (window_) {
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
  if (indicator_) g_object_unref(indicator_);
}

void Shell::activate() {
  if (started_) {
    desktop_.showWindow();
    return;
  }
  started_ = true;
  // The start-up order matters. The page starts loading first: its web
  // process takes longest to come up, and meanwhile the store opens. Nothing
  // of the page reaches the app before this function returns (its messages
  // and image requests arrive through the main loop), so everything the page
  // can reach exists by then. The watcher and the hot key come last.
  buildWebView();
  loadPage();
  if (!openStore()) {
    failed_ = true;
    g_application_quit(G_APPLICATION(app_));
    return;
  }
  imageScheme_ = std::make_unique<ImageScheme>(store_);
  // The page listens once it has asked for "init".
  native_->setPage(page_.get(), false);
  buildWindow();
  buildMenu();
  startWatcher();
  registerHotKey();
  watchSignals();
}

void Shell::watchSignals() {
  // SIGTERM (what a logout or `kill` sends) and SIGINT end the app the
  // orderly way: the page saves what it holds first.
  for (int signal : {SIGTERM, SIGINT}) {
    signalSources_.push_back(g_unix_signal_add(
        signal,
        +[](gpointer self) -> gboolean {
          static_cast<Shell*>(self)->requestQuit();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

void Shell::requestQuit() {
  if (native_) {
    native_->requestQuit();
  } else {
    desktop_.quit();
  }
}

void Shell::queryEnd() {
  // The session is about to end: logging out waits (at most PageFlush's
  // bound) until the page has saved what it holds.
  if (!native_ || sessionInhibit_) return;
  sessionInhibit_ = gtk_application_inhibit(app_, GTK_WINDOW(window_), GTK_APPLICATION_INHIBIT_LOGOUT,
                                            std::string(texts::savingOnLogout).c_str());
  native_->flushPage(lifetime_.guard([this] {
    if (sessionInhibit_) gtk_application_uninhibit(app_, sessionInhibit_);
    sessionInhibit_ = 0;
  }));
}

// Development hook for the end-to-end tests, honoured only together with
// PAGELARK_TEST_SCRIPT: PAGELARK_TEST_MODEL="SIZE:SHA256" makes the speech
// service accept a model of that size and digest, so that a test can
// transcribe with a small stand-in model.
wiring::AppOptions Shell::testAppOptions() {
  wiring::AppOptions options;
  const char* script = std::getenv("PAGELARK_TEST_SCRIPT");
  const char* model = std::getenv("PAGELARK_TEST_MODEL");
  if (!script || !*script || !model) return options;
  std::string_view facts = model;
  size_t colon = facts.find(':');
  if (colon == std::string_view::npos) return options;
  std::int64_t size = 0;
  if (std::from_chars(facts.data(), facts.data() + colon, size).ec != std::errc()) return options;
  std::string sha256(facts.substr(colon + 1));
  options.adjustSpeech = [size, sha256](SpeechService::Options& speech) {
    speech.model.size = size;
    speech.model.sha256 = sha256;
  };
  return options;
}

bool Shell::openStore() {
  Result<std::shared_ptr<AppStore>> opened = AppStore::open(wiring::storeOptions());
  if (!opened) {
    GtkWidget* alert = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                              GTK_BUTTONS_OK, "%s", opened.error().description().c_str());
    gtk_window_set_title(GTK_WINDOW(alert), "Pagelark");
    gtk_window_set_position(GTK_WINDOW(alert), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(alert));
    gtk_widget_destroy(alert);
    return false;
  }
  store_ = *opened;

  // The speech service starts with the app; its download progress reaches
  // the page as "speech:progress", and the app ends it in shutdown().
  native_ = wiring::wireApp(loop_, desktop_, store_, testAppOptions());
  native_->setBrowserLinkSetup(std::make_shared<SystemBrowserLinkSetup>(SystemBrowserLinkSetup::standardPlaces()));
  return true;
}

void Shell::buildWebView() {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      context, std::string(ImageScheme::scheme).c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) { static_cast<Shell*>(self)->serveImage(request); },
      this, nullptr);
  webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context),
                                                       std::string(ImageScheme::scheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(bridge::channelName).c_str(), nullptr);
  g_signal_connect(content, "script-message-with-reply-received::pagelark",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Shell*>(self)->receiveMessage(value, reply);
                     return TRUE;
                   }),
                   this);

  if (Result<std::string> script = files::readFile(webDir_ / "bridge.js")) {
    WebKitUserScript* user = webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
  }

  WebKitSettings* settings = webkit_settings_new();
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
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    // PAGELARK_TEST_MEDIA=real keeps the real audio stack (GStreamer and
    // PulseAudio) for the test that records through a virtual microphone.
    const char* media = std::getenv("PAGELARK_TEST_MEDIA");
    if (!media || std::string_view(media) != "real") webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }

  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  GdkRGBA white = {1, 1, 1, 1};
  webkit_web_view_set_background_color(webView_, &white);
  g_signal_connect(webView_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) { return static_cast<Shell*>(self)->decidePolicy(decision, type); }),
                   this);
  g_signal_connect(webView_, "context-menu", G_CALLBACK(trimContextMenu), nullptr);
  // A click puts the tooltip of what is under the pointer away until the
  // pointer moves again: the view keeps the text it took when the pointer
  // arrived, and would show it over the menu the click opens.
  static const char* const kTooltipHeld = "pagelark-tooltip-held";
  g_signal_connect(webView_, "button-press-event", G_CALLBACK(+[](GtkWidget* view, GdkEvent*, gpointer) -> gboolean {
                     g_object_set_data(G_OBJECT(view), kTooltipHeld, GINT_TO_POINTER(1));
                     gtk_widget_trigger_tooltip_query(view);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(webView_, "motion-notify-event", G_CALLBACK(+[](GtkWidget* view, GdkEvent*, gpointer) -> gboolean {
                     g_object_set_data(G_OBJECT(view), kTooltipHeld, nullptr);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(webView_, "query-tooltip",
                   G_CALLBACK(+[](GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer) -> gboolean {
                     if (!g_object_get_data(G_OBJECT(view), kTooltipHeld)) return FALSE;
                     g_signal_stop_emission_by_name(view, "query-tooltip");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(webView_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
                     return static_cast<Shell*>(self)->decidePermission(request);
                   }),
                   this);
  // When the web process dies the page is loaded again; events wait for it
  // meanwhile, and it hears again of the screenshots it had not saved.
  g_signal_connect(webView_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<Shell*>(self)->pageTerminated();
                   }),
                   this);
  g_signal_connect(webView_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* shell = static_cast<Shell*>(self);
                     if (event == WEBKIT_LOAD_STARTED && shell->native_) shell->native_->pageLost();
                   }),
                   this);
  page_ = std::make_unique<WebViewPage>(webView_);
}

void Shell::buildWindow() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  std::optional<shell::Rect> remembered = rememberedFrame(display);
  shell::Rect frame = remembered ? *remembered : shell::windowFrame(workAreaOf(monitor));

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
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
  gtk_window_set_default_size(window, int(std::lround(frame.width)), int(std::lround(frame.height)));
  gtk_window_move(window, int(std::lround(frame.x)), int(std::lround(frame.y)));

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window, window > eventbox { background-color: #ffffff; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // The page fills the window except for a thin frame: the top strip moves
  // the window, the other edges resize it.
  GtkWidget* edges = gtk_event_box_new();
  gtk_widget_add_events(edges, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(edges, "button-press-event", G_CALLBACK(framePressed), nullptr);
  g_signal_connect(edges, "motion-notify-event", G_CALLBACK(frameHovered), nullptr);
  g_signal_connect_after(edges, "draw", G_CALLBACK(drawGrip), nullptr);
  GtkWidget* view = GTK_WIDGET(webView_);
  gtk_widget_set_margin_top(view, kMoveStrip);
  gtk_widget_set_margin_start(view, kResizeStrip);
  gtk_widget_set_margin_end(view, kResizeStrip);
  gtk_widget_set_margin_bottom(view, kResizeStrip);
  gtk_container_add(GTK_CONTAINER(edges), view);
  gtk_container_add(GTK_CONTAINER(window), edges);

  // Closing only hides the window; the application keeps running.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     gtk_widget_hide(widget);
                     return TRUE;
                   }),
                   nullptr);

  // Every move and resize is remembered, a moment after it settles.
  g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<Shell*>(self)->placeChanged();
                     return FALSE;
                   }),
                   this);

  desktop_.setWindow(window);
  gtk_widget_show_all(edges);
  // Started hidden, the window is still realized so that the page loads and
  // screenshots reach it.
  if (startHidden_) {
    gtk_widget_realize(window_);
  } else {
    desktop_.showWindow();
  }
}

std::optional<shell::Rect> Shell::rememberedFrame(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Result<std::string> text = files::readFile(placeFile());
  std::optional<Json> places = text ? parseJson(*text) : std::nullopt;
  if (!places || !places->is_object()) return std::nullopt;
  auto found = places->find(shell::monitorLayout(monitorRects(display)));
  if (found == places->end() || !found->is_object()) return std::nullopt;
  shell::Rect saved;
  for (auto [key, field] : {std::pair{"x", &saved.x}, std::pair{"y", &saved.y}, std::pair{"width", &saved.width},
                            std::pair{"height", &saved.height}}) {
    auto value = found->find(key);
    if (value == found->end() || !value->is_number()) return std::nullopt;
    *field = value->get<double>();
  }
  // Into the work area of the monitor that holds the window's middle.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, int(saved.x + saved.width / 2),
                                                         int(saved.y + saved.height / 2));
  std::optional<shell::Rect> area = workAreaOf(monitor);
  return shell::restoredFrame(saved, area.value_or(shell::fallbackWorkArea));
}

void Shell::placeChanged() {
  if (placeTimer_) g_source_remove(placeTimer_);
  placeTimer_ = g_timeout_add(400, +[](gpointer self) -> gboolean {
    auto* shell = static_cast<Shell*>(self);
    shell->placeTimer_ = 0;
    shell->rememberPlace();
    return G_SOURCE_REMOVE;
  }, this);
}

void Shell::rememberPlace() {
  GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : nullptr;
  if (!display || !GDK_IS_X11_DISPLAY(display) || !gtk_widget_get_visible(window_)) return;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  Json places = Json::object();
  if (Result<std::string> saved = files::readFile(placeFile())) {
    if (std::optional<Json> read = parseJson(*saved); read && read->is_object()) places = *read;
  }
  places[shell::monitorLayout(monitorRects(display))] = Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
  std::optional<std::string> text = dumpJson(places);
  const std::filesystem::path file = placeFile();
  if (text && files::createDirectories(file.parent_path())) (void)files::writeFileAtomic(file, *text);
}

void Shell::pageTerminated() {
  native_->pageLost();
  // Reloaded from the main loop, outside the web view's signal.
  loop_.post(lifetime_.guard([this] { loadPage(); }));
}

void Shell::loadPage() {
  if (!files::exists(webDir_ / "index.html")) return;
  webkit_web_view_load_uri(webView_, pageURI_.c_str());
}

void Shell::buildMenu() {
  GActionEntry actions[] = {
      {"show", +[](GSimpleAction*, GVariant*, gpointer self) { static_cast<Shell*>(self)->desktop_.showWindow(); },
       nullptr, nullptr, nullptr, {}},
      {"quit", +[](GSimpleAction*, GVariant*, gpointer self) { static_cast<Shell*>(self)->requestQuit(); },
       nullptr, nullptr, nullptr, {}},
      // For `pagelark --toggle` and `--hide`, which reach the running
      // instance through GApplication: a hot key of the desktop's own.
      {"toggle", +[](GSimpleAction*, GVariant*, gpointer self) { static_cast<Shell*>(self)->toggleWindow(); },
       nullptr, nullptr, nullptr, {}},
      {"hide", +[](GSimpleAction*, GVariant*, gpointer self) { static_cast<Shell*>(self)->desktop_.hideWindow(); },
       nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app_), actions, G_N_ELEMENTS(actions), this);
  const gchar* quitKeys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(app_, "app.quit", quitKeys);

  // The menu "Pagelark" lives in the tray, where a window without a title
  // bar has its menu; without a tray there is Ctrl+Q in the window.
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label(std::string(texts::showMenuItem).c_str());
  gtk_actionable_set_action_name(GTK_ACTIONABLE(show), "app.show");
  GtkWidget* stop = gtk_menu_item_new_with_label(std::string(texts::stopMenuItem).c_str());
  gtk_actionable_set_action_name(GTK_ACTIONABLE(stop), "app.quit");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), stop);
  gtk_widget_show_all(menu);

  indicator_ = app_indicator_new(PAGELARK_APP_ID, PAGELARK_APP_ID, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator_, "Pagelark");
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator_, show);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void Shell::startWatcher() {
  // Each screenshot goes with its page to the NativeApp's watched import;
  // NativeApp::shutdown() stops the watcher at the end.
  linuxpage::Options lookup;
  lookup.pageReader = linuxpage::defaultPageReader();
  AppStore& store = native_->store();
  native_->startCapture(linuxCaptureOperations(loop_, desktop_, std::move(lookup), [&store] {
    return store.settings().accessibilityLookup;
  }));
}

void Shell::registerHotKey() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    // Best effort: where the desktop has the GlobalShortcuts portal, it
    // binds the toggle; elsewhere `pagelark --toggle` stands in.
    shortcuts_ = std::make_unique<ShortcutsPortal>(
        lifetime_.guard([this] { toggleWindow(); }), lifetime_.guard([this] { desktop_.setGlobalHotKey(true); }));
    shortcuts_->start();
  }
  GdkDisplay* display = gdk_display_get_default();
  // Global key grabs exist on X11 only; elsewhere there is no hot key.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  keybinder_init();
  // Without this the modifier names are read against the shifted key map
  // and the binding never fires.
  keybinder_set_use_cooked_accelerators(FALSE);
  bool bound = keybinder_bind(
      kHotKey,
      +[](const char*, void* self) {
        // Only queue the toggle; the key grab's dispatch is left at once.
        Shell* shell = static_cast<Shell*>(self);
        shell->loop_.post(shell->lifetime_.guard([shell] { shell->toggleWindow(); }));
      },
      this);
  hotKeyBound_ = bound;
  // Under XWayland a grab only sees keys typed into X11 windows: no global
  // hot key, although the grab succeeds.
  if (!shortcuts_) desktop_.setGlobalHotKey(bound);
}

void Shell::toggleWindow() {
  if (!window_) return;
  bool visible = gtk_widget_get_visible(window_);
  bool focused = desktop_.windowHasFocus();
  if (shell::hotKeyToggle(visible, focused) == shell::Toggle::hide) {
    desktop_.hideWindow();
  } else {
    desktop_.showWindow();
  }
}

void Shell::terminate() {
  for (guint source : signalSources_) g_source_remove(source);
  signalSources_.clear();
  if (sessionInhibit_) gtk_application_uninhibit(app_, sessionInhibit_);
  sessionInhibit_ = 0;
  if (placeTimer_) {
    g_source_remove(placeTimer_);
    placeTimer_ = 0;
    rememberPlace();
  }
  if (native_) {
    // The main loop has ended, but an end that did not ask the page first
    // (the session manager's EndSession or Stop on a forced logout) still
    // lets the page save what it holds: the loop's context runs until it
    // has, within PageFlush's bound.
    bool saved = false;
    native_->flushBeforeEnd([&saved] { saved = true; });
    while (!saved) g_main_context_iteration(nullptr, TRUE);
    native_->shutdown();
  }
  shortcuts_.reset();
  if (hotKeyBound_) {
    keybinder_unbind_all(kHotKey);
    hotKeyBound_ = false;
  }
}

bool Shell::showsOwnPage() const {
  return webView_ && withoutFragment(webkit_web_view_get_uri(webView_)) == pageURI_;
}

void Shell::receiveMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Reply answer([pending](const Json* result, const std::string* error) { pending->answer(result, error); });
  // Only the app's own page may use the bridge; any other document that
  // ends up in the view is refused.
  if (!showsOwnPage() || !native_) {
    answer.reject(std::string(bridge::invalidRequest));
    return;
  }
  Json body;
  if (char* text = jsc_value_to_json(value, 0)) {
    body = parseJson(text).value_or(Json());
    g_free(text);
  }
  native_->receive(body, answer);
}

gboolean Shell::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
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
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case shell::Navigation::drop:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

gboolean Shell::decidePermission(WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  // The microphone, for dictation in our own page; nothing else.
  bool audioOnly = webkit_user_media_permission_is_for_audio_device(media) &&
                   !webkit_user_media_permission_is_for_video_device(media) &&
                   !webkit_user_media_permission_is_for_display_device(media);
  if (audioOnly && showsOwnPage()) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void Shell::serveImage(WebKitURISchemeRequest* request) {
  Result<ImageResponse> image = imageScheme_ ? imageScheme_->serve(webkit_uri_scheme_request_get_uri(request))
                                             : Result<ImageResponse>(makeError(StoreError::missingImage));
  if (!image) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, image.error().description().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(image->bytes));
  GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            +[](gpointer held) { delete static_cast<std::string*>(held); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  webkit_uri_scheme_request_finish(request, stream, gint64(g_bytes_get_size(data)), image->mimeType.c_str());
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace pagelark
