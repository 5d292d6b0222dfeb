#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

// Desktop services that GIO provides without a window system; shared by the
// GTK shell and the headless driver.
namespace pagelark::gio {

// Moves the file to the freedesktop Trash.
Status trash(const std::filesystem::path& path);

// Opens a URI with its default application, asynchronously; the outcome is
// not reported.
void openURI(const std::string& uri);

// The file:// URI of an absolute path.
std::string fileURI(const std::filesystem::path& path);

}  // namespace pagelark::gio
