/*
 * Wraps GIO's trash, launch and URI calls in the program's own types. Failures of trash() pass
 * through describedGioError(), which turns GLib's domain and code into an Error with a text for
 * the user. openURI() and launchEnvironment() build their launch context in the same helper, so
 * the environment reported is the one a launched program is given.
 */
#include "os/gio_services.h"

#include <gio/gio.h>

#include <cerrno>
#include <memory>

#include "base/glib_handles.h"
#include "base/texts.h"

namespace pagelark::gio {

// The error must not be null. The domain is checked before the code because codes are only unique
// within their domain. A code without a case leaves its switch and ends at the general text, which
// keeps the number but not GLib's message.
Error describedGioError(const GError* error) {
  // GIO's messages are in English; the common failures of files and disks
  // get the same Dutch sentence as the system's error of the same meaning.
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NO_SPACE:
        return posixError(ENOSPC);
      case G_IO_ERROR_READ_ONLY:
        return posixError(EROFS);
      case G_IO_ERROR_PERMISSION_DENIED:
        return posixError(EACCES);
      case G_IO_ERROR_NOT_FOUND:
        return posixError(ENOENT);
      case G_IO_ERROR_TOO_MANY_OPEN_FILES:
        return posixError(EMFILE);
      case G_IO_ERROR_FILENAME_TOO_LONG:
        return posixError(ENAMETOOLONG);
      case G_IO_ERROR_BUSY:
        return posixError(EBUSY);
      case G_IO_ERROR_EXISTS:
        return posixError(EEXIST);
      case G_IO_ERROR_IS_DIRECTORY:
        return posixError(EISDIR);
      case G_IO_ERROR_NOT_DIRECTORY:
        return posixError(ENOTDIR);
      // g_file_trash fails with this code where the file's location has no trash, so it gets its
      // own text instead of a system error's.
      case G_IO_ERROR_NOT_SUPPORTED:
        return glibError(error->code, std::string(texts::noTrashHere));
      default:
        break;
    }
  }
  if (error->domain == G_FILE_ERROR) {
    switch (error->code) {
      case G_FILE_ERROR_NOSPC:
        return posixError(ENOSPC);
      case G_FILE_ERROR_ROFS:
        return posixError(EROFS);
      // Both refusals, EACCES and EPERM, read the same to the user.
      case G_FILE_ERROR_ACCES:
      case G_FILE_ERROR_PERM:
        return posixError(EACCES);
      case G_FILE_ERROR_NOENT:
        return posixError(ENOENT);
      case G_FILE_ERROR_IO:
        return posixError(EIO);
      // The limit per process and the one for the whole system share one sentence.
      case G_FILE_ERROR_MFILE:
      case G_FILE_ERROR_NFILE:
        return posixError(EMFILE);
      case G_FILE_ERROR_ISDIR:
        return posixError(EISDIR);
      case G_FILE_ERROR_NOTDIR:
        return posixError(ENOTDIR);
      default:
        break;
    }
  }
  // GLib's own message is English in most sessions and names no remedy.
  return glibError(error->code, std::string(texts::systemCallFailed));
}

Status trash(const std::filesystem::path& path) {
  glib::Object<GFile> file(g_file_new_for_path(path.c_str()));
  glib::ErrorSlot error;
  if (g_file_trash(file.get(), nullptr, error.out())) return {};
  return describedGioError(error.get());
}

namespace {

// A browser built on WebKit opened from here draws as it would anywhere.
glib::Object<GAppLaunchContext> newLaunchContext() {
  // The variable is removed from the context's copy of the environment only; this process keeps
  // its own.
  glib::Object<GAppLaunchContext> context(g_app_launch_context_new());
  g_app_launch_context_unsetenv(context.get(), kWebViewRendererVariable);
  return context;
}

}  // namespace

std::vector<std::string> launchEnvironment() {
  glib::Object<GAppLaunchContext> context = newLaunchContext();
  std::vector<std::string> entries;
  char** environment = g_app_launch_context_get_environment(context.get());
  // The strings are copied before g_strfreev frees the array and its entries.
  for (char** entry = environment; entry && *entry; ++entry) entries.emplace_back(*entry);
  g_strfreev(environment);
  return entries;
}

void openURI(const std::string& uri, std::function<void()> failed) {
  glib::Object<GAppLaunchContext> context = newLaunchContext();
  // Without a callback nobody learns of a failure, so the launch is not followed up.
  if (!failed) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), context.get(), nullptr, nullptr, nullptr);
    return;
  }
  // The launch ends after this function has returned, so the callback moves to the heap and its
  // pointer travels as user data.
  auto* pending = new std::function<void()>(std::move(failed));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context.get(), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // Takes ownership back first, so the callback is freed on success and failure alike.
        std::unique_ptr<std::function<void()>> failed(static_cast<std::function<void()>*>(data));
        glib::ErrorSlot error;
        if (!g_app_info_launch_default_for_uri_finish(result, error.out())) (*failed)();
      },
      pending);
}

std::string fileURI(const std::filesystem::path& path) {
  return glib::str(glib::Text(g_filename_to_uri(path.c_str(), nullptr, nullptr)));
}

}  // namespace pagelark::gio
