#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "app/shell_policy.h"
#include "base/glib_handles.h"

namespace pagelark {

// The application window: no title bar, kept above other windows on every
// workspace, and a thin frame around the content. The frame's top strip,
// with a small grip in its middle, moves the window; its other edges and
// the corners resize it. Closing the window only hides it: the application
// keeps running in the tray.
class WindowFrame {
 public:
  // `content` fills the window inside the frame; `placeChanged` runs after
  // every move and resize.
  WindowFrame(GtkApplication* app, GtkWidget* content, const shell::Rect& frame, std::function<void()> placeChanged);
  ~WindowFrame();
  WindowFrame(const WindowFrame&) = delete;
  WindowFrame& operator=(const WindowFrame&) = delete;

  GtkWindow* window() const { return window_.get(); }

 private:
  glib::Object<GtkWindow> window_;
  std::function<void()> placeChanged_;
};

}  // namespace pagelark
