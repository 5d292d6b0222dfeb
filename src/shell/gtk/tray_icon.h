#pragma once

#include <gtk/gtk.h>

namespace pagelark {

// Keeps the tray icon to the StatusNotifier protocol on displays other than
// X11. Without a StatusNotifier host (GNOME Shell has none unless an
// extension adds one) the indicator library falls back to a GtkStatusIcon,
// which is an X11 tray and, on Wayland, asks a widget that does not exist
// for its scale ("gtk_widget_get_scale_factor: assertion 'GTK_IS_WIDGET
// (widget)' failed" at start and at exit). On Wayland the indicator stays
// invisible until a host appears, and the window's own keys stand in for it.
// Call it before the first indicator is made.
void keepTrayToStatusNotifier(GdkDisplay* display);

}  // namespace pagelark
