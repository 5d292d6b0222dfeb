#include "shell/gtk/tray_icon.h"

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>

namespace pagelark {

void keepTrayToStatusNotifier(GdkDisplay* display) {
  if (display && GDK_IS_X11_DISPLAY(display)) return;
  // The class stays alive for the whole run: the reference is never dropped.
  auto* indicatorClass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
  indicatorClass->fallback = nullptr;
  indicatorClass->unfallback = nullptr;
}

}  // namespace pagelark
