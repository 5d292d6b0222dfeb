/*
 * Turns Unix signals and the session manager's question into saves of the page. queryEnd() and
 * finish() share one inhibit cookie, where zero means that no logout is being held.
 */
#include "shell/gtk/session_end.h"

#include <glib-unix.h>

#include <csignal>
#include <string>

#include "base/texts.h"

namespace pagelark {

SessionEnd::SessionEnd(GtkApplication* app, NativeApp& native, std::function<void()> quit)
    : app_(app), native_(native), quit_(std::move(quit)) {
  for (int signal : {SIGTERM, SIGINT}) {
    signalSources_.push_back(g_unix_signal_add(
        signal,
        +[](gpointer self) -> gboolean {
          static_cast<SessionEnd*>(self)->quit_();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

SessionEnd::~SessionEnd() { stopWatching(); }

void SessionEnd::queryEnd(GtkWindow* window) {
  if (inhibit_) return;
  inhibit_ =
      gtk_application_inhibit(app_, window, GTK_APPLICATION_INHIBIT_LOGOUT, std::string(texts::savingOnLogout).c_str());
  native_.flushPage(lifetime_.guard([this] {
    // stopWatching() may have given the cookie back already, so it is tested again here.
    if (inhibit_) gtk_application_uninhibit(app_, inhibit_);
    inhibit_ = 0;
  }));
}

void SessionEnd::finish() {
  stopWatching();
  bool saved = false;
  // The main loop has ended, so the default context is iterated by hand until the callback sets
  // the flag; only then may shutdown() follow.
  native_.flushBeforeEnd([&saved] { saved = true; });
  while (!saved) g_main_context_iteration(nullptr, TRUE);
  native_.shutdown();
}

void SessionEnd::stopWatching() {
  for (guint source : signalSources_) g_source_remove(source);
  signalSources_.clear();
  if (inhibit_) gtk_application_uninhibit(app_, inhibit_);
  inhibit_ = 0;
}

}  // namespace pagelark
