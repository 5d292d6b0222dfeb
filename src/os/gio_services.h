#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

typedef struct _GError GError;

// Desktop services that GIO provides without a window system; shared by the
// GTK shell and the headless driver.
namespace pagelark::gio {

// A GLib error as the user reads it: the common failures of files and disks
// (G_IO_ERROR, G_FILE_ERROR) in the Dutch sentence of the matching system
// error, anything else with GLib's own message.
Error describedGioError(const GError* error);

// Moves the file to the freedesktop Trash.
Status trash(const std::filesystem::path& path);

// Opens a URI with its default application, asynchronously. `failed`, when
// given, runs on the thread-default main context when no application could
// be started for it (none is set for its type, or the one set would not
// start).
void openURI(const std::string& uri, std::function<void()> failed = {});
// The environment variable through which the desktop app keeps WebKit from
// its DMA-BUF renderer; openURI does not pass it on.
inline constexpr const char* kWebViewRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";
// The environment ("NAME=value" entries) of a program openURI starts.
std::vector<std::string> launchEnvironment();

// The file:// URI of an absolute path.
std::string fileURI(const std::filesystem::path& path);

}  // namespace pagelark::gio
