// pagelark: the desktop application. A second start shows the window of the
// one already running.

#include <gtk/gtk.h>

#include "base/build_config.h"
#include "platform/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new(PAGELARK_APP_ID, G_APPLICATION_DEFAULT_FLAGS);
  g_set_application_name("Pagelark");
  int status;
  // Both results outlive the inner scope, because the shell they come from does not.
  bool failed;
  {
    // The braces destroy the shell before the application reference is dropped. Both signal
    // handlers receive its bare address, so it must stay alive until g_application_run returns.
    pagelark::Shell shell(app);
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer shell) {
                       static_cast<pagelark::Shell*>(shell)->activate();
                     }),
                     &shell);
    g_signal_connect(app, "shutdown", G_CALLBACK(+[](GtkApplication*, gpointer shell) {
                       static_cast<pagelark::Shell*>(shell)->terminate();
                     }),
                     &shell);
    status = g_application_run(G_APPLICATION(app), argc, argv);
    failed = shell.failed();
  }
  g_object_unref(app);
  // A failed shell gives exit code 1 even when the run itself returned 0.
  return failed ? 1 : status;
}
