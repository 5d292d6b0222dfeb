#include "store/image_folder.h"

#include "base/files.h"
#include "ocr/ocr_sidecar.h"

namespace pagelark {

std::optional<ImageFolder::Path> ImageFolder::find(std::string_view name) const {
  if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string ext = files::asciiLower(files::extensionOf(name));
  if (ext != "png" && ext != "jpg" && ext != "jpeg") return std::nullopt;
  return folder_ / std::string(name);
}

std::optional<ImageFolder::Path> ImageFolder::findText(std::string_view name) const {
  if (!find(name)) return std::nullopt;
  return ocr::sidecarFileIn(folder_.parent_path(), name);
}

}  // namespace pagelark
