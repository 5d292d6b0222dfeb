#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "app/native_app.h"
#include "base/lifetime.h"

namespace pagelark {

// Every way the session or the system ends the application, each letting
// the page save what it holds first: SIGTERM (what a logout or `kill`
// sends) and SIGINT quit the orderly way; the session manager's question
// whether the session may end holds the logout until the page has saved;
// and an end that did not ask first still saves before the app stops.
class SessionEnd {
 public:
  // `quit` ends the app the orderly way (as the menu's "Stop" does).
  SessionEnd(GtkApplication* app, NativeApp& native, std::function<void()> quit);
  ~SessionEnd();
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  // The session manager asks whether the session may end: logging out
  // waits (at most PageFlush's bound) until the page has saved.
  void queryEnd(GtkWindow* window);
  // The main loop has ended. An end that did not ask the page first (the
  // session manager's EndSession or Stop on a forced logout) still lets the
  // page save what it holds: the loop's context runs until it has, within
  // PageFlush's bound. Then the app shuts down.
  void finish();

 private:
  void stopWatching();

  GtkApplication* app_;
  NativeApp& native_;
  std::function<void()> quit_;
  std::vector<guint> signalSources_;
  guint inhibit_ = 0;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
