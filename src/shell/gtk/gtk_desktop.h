#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "base/lifetime.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"

namespace pagelark {

// The desktop services on GTK 3: GIO for opening and the Trash, the GTK
// clipboard, the application window, GTK's native save dialog, the file
// manager's D-Bus interface, and X11 for the application in front.
class GtkDesktop final : public Desktop {
 public:
  // `loop` runs the decoding and encoding of clipboard pictures on workers.
  GtkDesktop(GtkApplication* app, EventLoop& loop) : app_(app), loop_(loop) {}

  // The one application window; null until it exists.
  void setWindow(GtkWindow* window) { window_ = window; }

  // These open with the desktop's default application; when none starts,
  // a message beside the window says so and names what was asked (not for
  // a reveal that is to stay quiet).
  void openURL(const std::string& url) override;
  void openFile(const Path& path) override;
  // Asks the file manager over D-Bus (org.freedesktop.FileManager1) to show
  // the file selected; when no file manager answers, opens its folder.
  void reveal(const Path& path, OnFailure onFailure) override;
  Status trash(const Path& path) override;
  Status setClipboard(const std::string& text, const std::string& html) override;
  void setClipboardImage(std::string bytes, const Path& source, std::function<void(bool)> done) override;
  // Asks the clipboard for an image in any format GdkPixbuf reads and
  // answers it as PNG; images larger than the decoder's limits count as none.
  void readClipboardImage(std::function<void(std::optional<std::string>)> done) override;
  // Shows the window, raises it and gives it the focus even while another
  // application is active.
  void showWindow() override;
  // Maps the window without focus on map and raises it, so the keyboard
  // stays with the window the user types in.
  void revealWindow() override;
  void hideWindow() override;
  void quit() override;
  // A modal native open dialog for one local file.
  void chooseOpenPath(const OpenDialogRequest& request, std::function<void(std::optional<Path>)> done) override;
  // A modal native save dialog that asks before replacing a file; `done`
  // runs when the user answers. It opens in the folder chosen last in this
  // session, else in the user's Documents folder, else in the home folder.
  void chooseSavePath(const SaveDialogRequest& request, std::function<void(std::optional<Path>)> done) override;
  // A modal native folder chooser (the portal's where GTK uses one).
  void chooseFolder(const std::string& title, std::function<void(std::optional<Path>)> done) override;
  // Through the desktop portal (org.freedesktop.portal.Screenshot).
  void takeScreenshot(std::function<void(DesktopScreenshot)> done) override;
  bool hasGlobalHotKey() override { return globalHotKey_; }
  bool desktopPlacesWindow() override;
  void setGlobalHotKey(bool works) { globalHotKey_ = works; }
  // On X11: the window manager's active window, named by its GTK
  // application id or else its WM_CLASS class. Nothing elsewhere.
  std::optional<std::string> frontmostApplication() override;
  std::optional<std::int64_t> frontmostProcess() override;

  // Whether the window is visible and has the keyboard focus. Asked of the
  // X server rather than GTK, because while the hot key's grab is active
  // GTK reports the focus as gone.
  bool windowHasFocus();

 private:
  void showFileDialog(GtkFileChooserNative* dialog, std::function<void(std::optional<Path>)> done);
  // Opens `uri`; `shown` is how the message names it when nothing opens it.
  void open(const std::string& uri, const std::string& shown, OnFailure onFailure = OnFailure::tell);
  void showCannotOpen(const std::string& shown);

  GtkApplication* app_;
  EventLoop& loop_;
  GtkWindow* window_ = nullptr;
  bool globalHotKey_ = false;
  // Shared with the dialog's answer, which may come after this object is gone.
  std::shared_ptr<std::optional<Path>> lastSaveFolder_ = std::make_shared<std::optional<Path>>();
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
