#pragma once

#include <gtk/gtk.h>

#include "platform/desktop.h"

namespace pagelark {

// The desktop services on GTK 3: GIO for opening and the Trash, the GTK
// clipboard, the application window, GTK's native save dialog, the file
// manager's D-Bus interface, and X11 for the application in front.
class GtkDesktop final : public Desktop {
 public:
  explicit GtkDesktop(GtkApplication* app) : app_(app) {}

  // The one application window; null until it exists.
  void setWindow(GtkWindow* window) { window_ = window; }

  void openURL(const std::string& url) override;
  void openFile(const Path& path) override;
  // Asks the file manager over D-Bus (org.freedesktop.FileManager1) to show
  // the file selected; when no file manager answers, opens its folder.
  void reveal(const Path& path) override;
  Status trash(const Path& path) override;
  Status setClipboard(const std::string& text, const std::string& html) override;
  bool setClipboardImage(const Path& path) override;
  // Shows the window, raises it and gives it the focus even while another
  // application is active.
  void showWindow() override;
  void hideWindow() override;
  void quit() override;
  // A modal native save dialog that asks before replacing a file; `done`
  // runs when the user answers.
  void chooseSavePath(const SaveDialogRequest& request,
                      std::function<void(std::optional<Path>)> done) override;
  // On X11: the window manager's active window, named by its GTK
  // application id or else its WM_CLASS class. Nothing elsewhere.
  std::optional<std::string> frontmostApplication() override;

  // Whether the window is visible and has the keyboard focus. Asked of the
  // X server rather than GTK, because while the hot key's grab is active
  // GTK reports the focus as gone.
  bool windowHasFocus();

 private:
  GtkApplication* app_;
  GtkWindow* window_ = nullptr;
};

}  // namespace pagelark
