#include "shell/gtk/page_view.h"

#include <optional>
#include <string>
#include <vector>

#include "app/bridge.h"
#include "base/files.h"
#include "base/glib_handles.h"
#include "os/gio_services.h"
#include "shell/gtk/event_script.h"
#include "shell/gtk/gtk_handles.h"
#include "shell/gtk/image_scheme_handler.h"

namespace pagelark {
namespace {

std::string withoutFragment(const char* uri) {
  std::string text = uri ? uri : "";
  return text.substr(0, text.find('#'));
}

void removeItems(WebKitContextMenu* menu, const std::vector<WebKitContextMenuItem*>& items) {
  for (WebKitContextMenuItem* item : items) webkit_context_menu_remove(menu, item);
}

// Separators left doubled or at either end of the menu.
std::vector<WebKitContextMenuItem*> strayedSeparators(WebKitContextMenu* menu) {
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
  return separators;
}

// WebKit's context menu for editable text offers "Font" and "Insert Unicode
// Control Character"; neither means anything in a note whose formatting is
// the page's own. They go, with the separators they leave doubled or at
// either end.
gboolean trimContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  std::vector<WebKitContextMenuItem*> meaningless;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(entry);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU || action == WEBKIT_CONTEXT_MENU_ACTION_UNICODE) {
      meaningless.push_back(entry);
    }
  }
  removeItems(menu, meaningless);
  removeItems(menu, strayedSeparators(menu));
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0;
}

// A click puts the tooltip of what is under the pointer away until the
// pointer moves again: the view keeps the text it took when the pointer
// arrived, and would show it over the menu the click opens.
void holdTooltipOnClick(WebKitWebView* view) {
  static const char* const kTooltipHeld = "pagelark-tooltip-held";
  g_signal_connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     g_object_set_data(G_OBJECT(widget), kTooltipHeld, GINT_TO_POINTER(1));
                     gtk_widget_trigger_tooltip_query(widget);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     g_object_set_data(G_OBJECT(widget), kTooltipHeld, nullptr);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "query-tooltip",
                   G_CALLBACK(+[](GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) -> gboolean {
                     if (!g_object_get_data(G_OBJECT(widget), kTooltipHeld)) return FALSE;
                     g_signal_stop_emission_by_name(widget, "query-tooltip");
                     return FALSE;
                   }),
                   nullptr);
}

// The page's half of the bridge, bridge.js, runs before the page's own scripts.
void injectBridgeScript(WebKitUserContentManager* content, const std::filesystem::path& webDir) {
  Result<std::string> script = files::readFile(webDir / "bridge.js");
  if (!script) return;
  gtk::UserScript user(webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, user.get());
}

// The view keeps references of its own to its context, content manager and
// settings.
WebKitWebView* newWebView(WebKitWebContext* context, WebKitUserContentManager* content, WebKitSettings* settings) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  GdkRGBA white = {1, 1, 1, 1};
  webkit_web_view_set_background_color(view, &white);
  return view;
}

}  // namespace

void WebViewPage::sendEvent(std::string_view name, const Json& payload) {
  std::optional<std::string> script = gtkshell::eventScript(name, payload);
  if (!script) return;
  webkit_web_view_evaluate_javascript(view_, script->c_str(), gssize(script->size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

PageView::PageView(const std::filesystem::path& webDir, Parts parts)
    : webDir_(webDir),
      pageURI_(gio::fileURI(webDir / "index.html")),
      loop_(parts.loop),
      intake_([this] { return showsOwnPage(); }),
      policy_(parts.desktop, [this] { return showsOwnPage(); }) {
  glib::Object<WebKitWebContext> context(webkit_web_context_new());
  images_.serveOn(context.get());
  glib::Object<WebKitUserContentManager> content(webkit_user_content_manager_new());
  intake_.listen(content.get());
  injectBridgeScript(content.get(), webDir_);
  glib::Object<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // The page is a document: text, pictures and a few transitions, nothing
  // that needs the GPU. Drawn by the CPU, the web process holds about 40 MB
  // less (no GL surfaces and textures for its layers, which without a GPU
  // driver live in ordinary memory through Mesa's software renderer), and a
  // driver that cannot share buffers with the web process cannot leave the
  // window blank.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  parts.hooks.applyTo(content.get(), settings.get());
  view_ = newWebView(context.get(), content.get(), settings.get());

  policy_.govern(view_);
  g_signal_connect(view_, "context-menu", G_CALLBACK(trimContextMenu), nullptr);
  holdTooltipOnClick(view_);
  // When the web process dies the page is loaded again; events wait for it
  // meanwhile, and it hears again of the screenshots it had not saved.
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<PageView*>(self)->processTerminated();
                   }),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* page = static_cast<PageView*>(self);
                     if (event == WEBKIT_LOAD_STARTED && page->app_) page->app_->pageLost();
                   }),
                   this);
  page_ = std::make_unique<WebViewPage>(view_);
}

PageView::~PageView() {
  if (app_) app_->setPage(nullptr);
}

void PageView::attach(NativeApp& app, ImageScheme& images) {
  app_ = &app;
  // The page listens once it has asked for "init".
  app_->setPage(page_.get(), false);
  images_.attach(images);
  intake_.attach(app);
}

void PageView::load() {
  if (!files::exists(webDir_ / "index.html")) return;
  webkit_web_view_load_uri(view_, pageURI_.c_str());
}

bool PageView::showsOwnPage() const { return view_ && withoutFragment(webkit_web_view_get_uri(view_)) == pageURI_; }

void PageView::processTerminated() {
  if (app_) app_->pageLost();
  // Reloaded from the main loop, outside the web view's signal.
  loop_.post(lifetime_.guard([this] { load(); }));
}

}  // namespace pagelark
