#include "shell/gtk/tray_menu.h"

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>
// Xlib's macro would turn our Status into int in the headers below.
#undef Status

#include <string>

#include "base/build_config.h"
#include "base/texts.h"

namespace pagelark {
namespace {

template <std::function<void()> TrayMenu::Actions::*action>
void activate(GSimpleAction*, GVariant*, gpointer actions) {
  (static_cast<TrayMenu::Actions*>(actions)->*action)();
}

GtkWidget* menuItem(std::string_view label, const char* action) {
  GtkWidget* item = gtk_menu_item_new_with_label(std::string(label).c_str());
  gtk_actionable_set_action_name(GTK_ACTIONABLE(item), action);
  return item;
}

// Keeps the indicator to the StatusNotifier protocol on displays other than
// X11. Without a StatusNotifier host (GNOME Shell has none unless an
// extension adds one) the indicator library falls back to a GtkStatusIcon,
// an X11 tray that on Wayland asks a widget that does not exist for its
// scale ("gtk_widget_get_scale_factor: assertion 'GTK_IS_WIDGET (widget)'
// failed" at start and at exit). On Wayland the icon stays away until a
// host appears; the window's keys and `pagelark --toggle` stand in for it.
void keepToStatusNotifier(GdkDisplay* display) {
  if (display && GDK_IS_X11_DISPLAY(display)) return;
  // The class stays for the whole run: the reference is never dropped.
  auto* indicatorClass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
  indicatorClass->fallback = nullptr;
  indicatorClass->unfallback = nullptr;
}

}  // namespace

TrayMenu::TrayMenu(GtkApplication* app, Actions actions) : actions_(std::move(actions)) {
  addActions(app);
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = menuItem(texts::showMenuItem, "app.show");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuItem(texts::stopMenuItem, "app.quit"));
  gtk_widget_show_all(menu);

  keepToStatusNotifier(gdk_display_get_default());
  indicator_.reset(app_indicator_new(PAGELARK_APP_ID, PAGELARK_APP_ID, APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  AppIndicator* indicator = indicator_.get();
  app_indicator_set_title(indicator, "Pagelark");
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator, show);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

TrayMenu::~TrayMenu() = default;

void TrayMenu::addActions(GtkApplication* app) {
  const GActionEntry entries[] = {
      {"show", activate<&Actions::show>, nullptr, nullptr, nullptr, {}},
      {"quit", activate<&Actions::quit>, nullptr, nullptr, nullptr, {}},
      {"toggle", activate<&Actions::toggle>, nullptr, nullptr, nullptr, {}},
      {"hide", activate<&Actions::hide>, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app), entries, G_N_ELEMENTS(entries), &actions_);
  const gchar* quitKeys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", quitKeys);
}

}  // namespace pagelark
