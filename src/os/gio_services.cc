#include "os/gio_services.h"

#include <gio/gio.h>

#include <memory>

#include "base/texts.h"

namespace pagelark::gio {

std::string describe(const GError* error) {
  if (error && error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NOT_FOUND:
        return std::string(texts::noSuchFileOrFolder);
      case G_IO_ERROR_EXISTS:
        return std::string(texts::alreadyExists);
      case G_IO_ERROR_IS_DIRECTORY:
        return std::string(texts::isAFolder);
      case G_IO_ERROR_NOT_DIRECTORY:
        return std::string(texts::notAFolder);
      case G_IO_ERROR_NO_SPACE:
        return std::string(texts::diskFull);
      case G_IO_ERROR_PERMISSION_DENIED:
        return std::string(texts::noPermission);
      case G_IO_ERROR_READ_ONLY:
        return std::string(texts::readOnlyDisk);
      case G_IO_ERROR_NOT_SUPPORTED:
        return std::string(texts::noTrashHere);
      case G_IO_ERROR_BUSY:
        return std::string(texts::fileBusy);
      default:
        break;
    }
  }
  if (error && error->domain == G_FILE_ERROR) {
    switch (error->code) {
      case G_FILE_ERROR_NOENT:
        return std::string(texts::noSuchFileOrFolder);
      case G_FILE_ERROR_ACCES:
      case G_FILE_ERROR_PERM:
        return std::string(texts::noPermission);
      case G_FILE_ERROR_NOSPC:
        return std::string(texts::diskFull);
      case G_FILE_ERROR_ROFS:
        return std::string(texts::readOnlyDisk);
      case G_FILE_ERROR_ISDIR:
        return std::string(texts::isAFolder);
      case G_FILE_ERROR_NOTDIR:
        return std::string(texts::notAFolder);
      default:
        break;
    }
  }
  return std::string(texts::systemCallFailed);
}

Status trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  Error failure = glibError(error->code, describe(error));
  g_error_free(error);
  return failure;
}

void openURI(const std::string& uri, std::function<void()> failed) {
  if (!failed) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
    return;
  }
  auto* pending = new std::function<void()>(std::move(failed));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> failed(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
        g_error_free(error);
        (*failed)();
      },
      pending);
}

std::string fileURI(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

}  // namespace pagelark::gio
