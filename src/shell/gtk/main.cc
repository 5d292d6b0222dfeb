// pagelark: the desktop application. A second start shows the window of the
// one already running; `pagelark --toggle`, `--show` and `--hide` control
// it (through GApplication's actions on the session bus), so that a hot key
// of the desktop's own can do what the X11 hot key does elsewhere.
// `--hidden` starts without showing the window (the login entry uses it).

#include <gtk/gtk.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/build_config.h"
#include "base/glib_handles.h"
#include "base/texts.h"
#include "os/gio_services.h"
#include "shell/gtk/gtk_shell.h"

namespace {

struct CommandLine {
  gboolean toggle = FALSE;
  gboolean show = FALSE;
  gboolean hide = FALSE;
  gboolean hidden = FALSE;
  pagelark::Shell* shell = nullptr;
};

// Runs before the application starts: the control options go to the
// instance that runs already, if there is one.
gint handleLocalOptions(GApplication* app, GVariantDict*, gpointer data) {
  auto* line = static_cast<CommandLine*>(data);
  if (!line->toggle && !line->show && !line->hide && !line->hidden) {
    // A plain start is nearly always the first: its web process starts
    // while the application registers on the session bus.
    line->shell->preparePage();
    return -1;
  }
  pagelark::glib::ErrorSlot error;
  if (!g_application_register(app, nullptr, error.out())) {
    g_printerr("pagelark: %s\n", error->message);
    return 1;
  }
  if (g_application_get_is_remote(app)) {
    const char* action = line->toggle ? "toggle" : line->show ? "show" : line->hide ? "hide" : nullptr;
    if (action) g_action_group_activate_action(G_ACTION_GROUP(app), action, nullptr);
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return 0;
  }
  // Nothing runs yet: there is nothing to hide, and --toggle and --show
  // start the application as a plain start does.
  if (line->hide) return 0;
  if (line->hidden) line->shell->startHidden();
  line->shell->preparePage();
  return -1;
}

// Runs the application until it ends; `failed` tells whether the shell
// could not start.
int runApplication(int argc, char** argv, bool& failed) {
  pagelark::glib::Object<GtkApplication> owned(gtk_application_new(PAGELARK_APP_ID, G_APPLICATION_DEFAULT_FLAGS));
  GtkApplication* app = owned.get();
  // Registers with the session manager, which asks ("query-end") before the
  // session ends.
  g_object_set(app, "register-session", TRUE, nullptr);
  g_set_application_name("Pagelark");
  CommandLine line;
  const GOptionEntry options[] = {
      {"toggle", 0, 0, G_OPTION_ARG_NONE, &line.toggle, pagelark::texts::toggleOption.data(), nullptr},
      {"show", 0, 0, G_OPTION_ARG_NONE, &line.show, pagelark::texts::showOption.data(), nullptr},
      {"hide", 0, 0, G_OPTION_ARG_NONE, &line.hide, pagelark::texts::hideOption.data(), nullptr},
      {"hidden", 0, 0, G_OPTION_ARG_NONE, &line.hidden, pagelark::texts::hiddenOption.data(), nullptr},
      {}};
  g_application_add_main_option_entries(G_APPLICATION(app), options);
  int status;
  {
    pagelark::Shell shell(app);
    line.shell = &shell;
    g_signal_connect(app, "handle-local-options", G_CALLBACK(handleLocalOptions), &line);
    g_signal_connect(
        app, "activate",
        G_CALLBACK(+[](GtkApplication*, gpointer shell) { static_cast<pagelark::Shell*>(shell)->activate(); }), &shell);
    g_signal_connect(
        app, "query-end",
        G_CALLBACK(+[](GtkApplication*, gpointer shell) { static_cast<pagelark::Shell*>(shell)->queryEnd(); }), &shell);
    g_signal_connect(app, "shutdown", G_CALLBACK(+[](GtkApplication*, gpointer shell) {
                       static_cast<pagelark::Shell*>(shell)->terminate();
                     }),
                     &shell);
    status = g_application_run(G_APPLICATION(app), argc, argv);
    failed = shell.failed();
  }
  return status;
}

// glibc's own starting value, kept fixed (see main).
constexpr int kMapThreshold = 128 * 1024;

}  // namespace

int main(int argc, char** argv) {
  // Every screenshot passes through buffers of a megabyte or more (its
  // bytes, a picture decoded for its copy or its text). glibc raises its
  // threshold for giving such buffers their own mapping after the first is
  // freed, after which they come from the heap and stay with the process
  // once freed: a fixed threshold hands them back. Measured: 195 MB against
  // 134 MB for the app process after 100 screenshots of 2880 x 1800.
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  // Under Wayland a GTK 3 window can neither place itself nor stay above
  // others, and the page lookup needs X11: run on XWayland when it is
  // there, unless the user chose a backend with GDK_BACKEND.
  const char* backend = std::getenv("GDK_BACKEND");
  const char* x11 = std::getenv("DISPLAY");
  bool chosen = backend && *backend;
  bool onX11 = chosen ? std::string_view(backend).starts_with("x11") : x11 && *x11;
  if (!chosen && onX11) gdk_set_allowed_backends("x11,*");
  // The page is drawn by the CPU (PageView). On X11 WebKit's DMA-BUF renderer
  // would still set up EGL in this process for a GPU it never draws with:
  // about 200 ms of every start under Mesa's software renderer. A choice
  // the user made in the environment holds; the programs the app opens do
  // not inherit this one (gio::openURI).
  if (onX11) g_setenv(pagelark::gio::kWebViewRendererVariable, "1", FALSE);

  bool failed = false;
  int status = runApplication(argc, argv, failed);
  // Everything is saved and every part of the app is gone by now, but a
  // text recognition that a busy machine kept from stopping may still run
  // on its own (OcrQueue): it must not meet the libraries' static
  // destructors, so the process leaves without them.
  std::fflush(nullptr);
  std::_Exit(failed ? 1 : status);
}
