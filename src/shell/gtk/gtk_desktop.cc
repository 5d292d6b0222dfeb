#include "shell/gtk/gtk_desktop.h"
#include "os/x11_frontmost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib's Status macro would shadow pagelark::Status.
#undef Status

#include <memory>
#include <optional>

#include "base/glib_handles.h"
#include "base/outside_file.h"
#include "base/texts.h"
#include "image/image_decode.h"
#include "os/gio_services.h"
#include "os/screenshot_portal.h"
#include "shell/gtk/gtk_handles.h"

namespace pagelark {
namespace {

enum ClipboardTarget : guint { plainText = 0, htmlText = 1 };

struct ClipboardContent {
  std::string text;
  std::string html;
};

void provideClipboard(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* content = static_cast<ClipboardContent*>(data);
  if (info == htmlText) {
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(content->html.data()), int(content->html.size()));
  } else {
    gtk_selection_data_set_text(selection, content->text.data(), int(content->text.size()));
  }
}

void releaseClipboard(GtkClipboard*, gpointer data) { delete static_cast<ClipboardContent*>(data); }

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// `data` is what to do when no file manager showed the file.
void revealAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> fallback(static_cast<std::function<void()>*>(data));
  glib::Variant answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  if (!answer) (*fallback)();
}

}  // namespace

void GtkDesktop::openURL(const std::string& url) { open(url, url); }

void GtkDesktop::openFile(const Path& path) { open(gio::fileURI(path), path.string()); }

void GtkDesktop::reveal(const Path& path, OnFailure onFailure) {
  std::string folderURI = gio::fileURI(path.parent_path());
  std::string shown = path.parent_path().string();
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  std::string fileURI = gio::fileURI(path);
  if (!bus || fileURI.empty()) {
    open(folderURI, shown, onFailure);
    return;
  }
  auto* fallback = new std::function<void()>(
      lifetime_.guard([this, folderURI, shown, onFailure] { open(folderURI, shown, onFailure); }));
  const gchar* uris[] = {fileURI.c_str(), nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, revealAnswered, fallback);
}

void GtkDesktop::open(const std::string& uri, const std::string& shown, OnFailure onFailure) {
  if (onFailure == OnFailure::stayQuiet) return gio::openURI(uri);
  if (uri.empty()) return showCannotOpen(shown);
  gio::openURI(uri, lifetime_.guard([this, shown] { showCannotOpen(shown); }));
}

void GtkDesktop::showCannotOpen(const std::string& shown) {
  // Not modal: the user may go on writing while the message stands.
  GtkWidget* message = gtk_message_dialog_new(window_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                              GTK_BUTTONS_NONE, "%s", std::string(texts::cannotOpen).c_str());
  gtk_dialog_add_button(GTK_DIALOG(message), std::string(texts::closeButton).c_str(), GTK_RESPONSE_CLOSE);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(message), "%s\n%s",
                                           std::string(texts::cannotOpenDetail).c_str(), shown.c_str());
  gtk_window_set_title(GTK_WINDOW(message), std::string(texts::cannotOpenTitle).c_str());
  g_signal_connect(message, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(message);
}

Status GtkDesktop::trash(const Path& path) { return gio::trash(path); }

Status GtkDesktop::setClipboard(const std::string& text, const std::string& html) {
  gtk::TargetList list(gtk_target_list_new(nullptr, 0));
  gtk_target_list_add(list.get(), gdk_atom_intern_static_string("text/html"), 0, htmlText);
  gtk_target_list_add_text_targets(list.get(), plainText);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list.get(), &count);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  auto* content = new ClipboardContent{text, html};
  gboolean owned =
      gtk_clipboard_set_with_data(clipboard, targets, guint(count), provideClipboard, releaseClipboard, content);
  gtk_target_table_free(targets, count);
  if (!owned) {
    delete content;
    return fileError(FileError::writeUnknown);
  }
  // Lets a clipboard manager keep the text after Pagelark ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

void GtkDesktop::setClipboardImage(std::string bytes, const Path&, std::function<void(bool)> done) {
  loop_.background<std::shared_ptr<GdkPixbuf>>(
      [bytes = std::move(bytes)]() -> std::shared_ptr<GdkPixbuf> {
        glib::Object<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
        bool written =
            gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
        bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
        if (!written || !closed) return nullptr;
        return glib::share(glib::ref(gdk_pixbuf_loader_get_pixbuf(loader.get())));
      },
      [done = std::move(done)](std::shared_ptr<GdkPixbuf> image) {
        if (!image) return done(false);
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_image(clipboard, image.get());
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
        done(true);
      });
}

// PNG data offered as such is taken as it is, so that neither side decodes
// it here; anything else GTK can read as an image is encoded as PNG on a
// worker. The store checks either kind again when it imports it.
void GtkDesktop::readClipboardImage(std::function<void(std::optional<std::string>)> done) {
  // Carried through GTK's two callbacks, which have no object of ours.
  struct Request {
    EventLoop& loop;
    std::function<void(std::optional<std::string>)> done;
  };
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_contents(
      clipboard, gdk_atom_intern_static_string("image/png"),
      +[](GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        int length = selection ? gtk_selection_data_get_length(selection) : -1;
        if (length > 0 && std::uint64_t(length) <= files::maxImageBytes) {
          // Some owners (xclip among them) answer every target with the one
          // thing they hold, so the bytes must show that they are PNG.
          std::string bytes(reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)), std::size_t(length));
          if (bytes.starts_with(kPngSignature)) return request->done(std::move(bytes));
        }
        gtk_clipboard_request_image(
            clipboard,
            +[](GtkClipboard*, GdkPixbuf* image, gpointer data) {
              std::unique_ptr<Request> request(static_cast<Request*>(data));
              if (!image) return request->done(std::nullopt);
              request->loop.background<std::optional<std::string>>(
                  [image = glib::share(glib::ref(image))]() -> std::optional<std::string> {
                    std::uint64_t width = std::uint64_t(gdk_pixbuf_get_width(image.get()));
                    std::uint64_t height = std::uint64_t(gdk_pixbuf_get_height(image.get()));
                    if (width > image::maxSide || height > image::maxSide || width * height > image::maxPixels) {
                      return std::nullopt;
                    }
                    gchar* buffer = nullptr;
                    gsize size = 0;
                    bool saved = gdk_pixbuf_save_to_buffer(image.get(), &buffer, &size, "png", nullptr, nullptr);
                    glib::Text owned(buffer);
                    if (!saved) return std::nullopt;
                    return std::string(buffer, size);
                  },
                  std::move(request->done));
            },
            request.release());
      },
      new Request{loop_, std::move(done)});
}

void GtkDesktop::showWindow() {
  if (!window_) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  // A Wayland compositor raises a window only for an activation token from
  // a fresh user action in that program; GNOME hands none to the command of
  // a keyboard shortcut or to a second start from a terminal, so a request
  // of the window's own is refused there. A window it maps gets the focus,
  // though: one that shows behind others is mapped anew.
  if (gtk_widget_get_visible(widget) && !gtk_window_is_active(window_) &&
      !GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) {
    gtk_widget_hide(widget);
  }
  gtk_window_set_focus_on_map(window_, TRUE);
  gtk_widget_show(widget);
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* surface = gtk_widget_get_window(widget);
  // A timestamp from the X server counts as a fresh user action, so the
  // window manager lets the window take the focus from another application.
  if (surface && GDK_IS_X11_WINDOW(surface)) time = gdk_x11_get_server_time(surface);
  gtk_window_present_with_time(window_, time);
}

void GtkDesktop::revealWindow() {
  if (!window_) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  if (!gtk_widget_get_visible(widget)) {
    // Mapped with a user time of 0 (_NET_WM_USER_TIME), which tells the
    // window manager not to give it the focus.
    gtk_window_set_focus_on_map(window_, FALSE);
    gtk_widget_show(widget);
  }
  // Raised only: no activation request, no input focus.
  if (GdkWindow* surface = gtk_widget_get_window(widget)) gdk_window_raise(surface);
}

void GtkDesktop::hideWindow() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void GtkDesktop::quit() { g_application_quit(G_APPLICATION(app_)); }

void GtkDesktop::chooseSavePath(const SaveDialogRequest& request, std::function<void(std::optional<Path>)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Bewaren", window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Bewaren", "_Annuleren");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::optional<Path> folder = *lastSaveFolder_;
  if (!folder) {
    const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    folder = Path(documents && g_file_test(documents, G_FILE_TEST_IS_DIR) ? documents : g_get_home_dir());
  }
  gtk_file_chooser_set_current_folder(chooser, folder->c_str());
  if (!request.suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());
  if (!request.pattern.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filterName.empty() ? request.pattern.c_str() : request.filterName.c_str());
    gtk_file_filter_add_pattern(filter, request.pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  showFileDialog(dialog, [last = lastSaveFolder_, done = std::move(done)](std::optional<Path> chosen) {
    if (chosen) *last = chosen->parent_path();
    done(std::move(chosen));
  });
}

void GtkDesktop::chooseOpenPath(const OpenDialogRequest& request, std::function<void(std::optional<Path>)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_OPEN,
                                  std::string(texts::chooseButton).c_str(), std::string(texts::cancelButton).c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  if (!request.folder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request.folder.c_str());
  showFileDialog(dialog, std::move(done));
}

// Shows the dialog and hands `done` the chosen file, or nothing when the
// user cancels. The dialog frees itself and the callback when it answers.
void GtkDesktop::showFileDialog(GtkFileChooserNative* dialog, std::function<void(std::optional<Path>)> done) {
  auto* callback = new std::function<void(std::optional<Path>)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(std::optional<Path>)>> done(
                         static_cast<std::function<void(std::optional<Path>)>*>(data));
                     // The dialog was made for this one answer and goes after it.
                     glib::Object<GtkNativeDialog> owned(dialog);
                     std::optional<Path> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (glib::Text name{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))})
                         chosen = Path(name.get());
                     }
                     (*done)(std::move(chosen));
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDesktop::takeScreenshot(std::function<void(DesktopScreenshot)> done) {
  portal::requestScreenshot(portal::kScreenshotLimit, std::move(done));
}

void GtkDesktop::chooseFolder(const std::string& title, std::function<void(std::optional<Path>)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                  std::string(texts::chooseButton).c_str(), std::string(texts::cancelButton).c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Where screenshot tools save; never "Recent", where no folder can be chosen.
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  gtk_file_chooser_set_current_folder(
      GTK_FILE_CHOOSER(dialog), pictures && g_file_test(pictures, G_FILE_TEST_IS_DIR) ? pictures : g_get_home_dir());
  showFileDialog(dialog, std::move(done));
}

std::optional<std::string> GtkDesktop::frontmostApplication() {
  GdkDisplay* gdkDisplay = gdk_display_get_default();
  if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay)) return std::nullopt;
  return x11::frontmostApplication(gdk_x11_display_get_xdisplay(gdkDisplay));
}

std::optional<std::int64_t> GtkDesktop::frontmostProcess() {
  GdkDisplay* gdkDisplay = gdk_display_get_default();
  if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay)) return std::nullopt;
  return x11::frontmostProcess(gdk_x11_display_get_xdisplay(gdkDisplay));
}

bool GtkDesktop::desktopPlacesWindow() {
  GdkDisplay* gdkDisplay = gdk_display_get_default();
  return gdkDisplay && !GDK_IS_X11_DISPLAY(gdkDisplay);
}

bool GtkDesktop::windowHasFocus() {
  if (!window_ || !gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
  GdkDisplay* gdkDisplay = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!surface || !GDK_IS_X11_DISPLAY(gdkDisplay)) return gtk_window_is_active(window_);
  Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
  Window own = gdk_x11_window_get_xid(surface);
  gdk_x11_display_error_trap_push(gdkDisplay);
  std::optional<Window> active = x11::activeWindow(display);
  if (!active) {
    // No window manager keeps the active window: ask the server for the
    // window that has the keyboard focus.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    active = focus;
  }
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
  return *active == own;
}

}  // namespace pagelark
