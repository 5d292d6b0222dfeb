#pragma once

#include <gtk/gtk.h>

#include "app/shell_policy.h"

namespace pagelark {

// Where the window was, remembered per monitor configuration in
// $XDG_STATE_HOME/pagelark/window.json, and where it opens next time. X11
// only: elsewhere a window cannot place itself, and the window opens in its
// default place.
class WindowPlaces {
 public:
  WindowPlaces() = default;
  ~WindowPlaces();
  WindowPlaces(const WindowPlaces&) = delete;
  WindowPlaces& operator=(const WindowPlaces&) = delete;

  // The frame the window opens with: the place remembered for this monitor
  // layout, kept inside the work area it now falls in, else the default
  // place on the primary monitor.
  shell::Rect openingFrame(GdkDisplay* display) const;
  // The window whose place is remembered.
  void follow(GtkWindow* window) { window_ = window; }
  // The window moved or was resized: its place is written a moment after
  // it settles.
  void changed();
  // Writes a place still waiting to be written (the application ends).
  void flush();

 private:
  void remember();

  GtkWindow* window_ = nullptr;
  guint timer_ = 0;
};

}  // namespace pagelark
