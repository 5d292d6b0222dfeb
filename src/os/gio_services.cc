#include "os/gio_services.h"

#include <gio/gio.h>

#include <memory>

namespace pagelark::gio {

Status trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  Error failure = glibError(error->code, error->message);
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
