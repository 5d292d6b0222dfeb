/*
 * Maps image names to paths by checking the name alone. ofDocument looks at the disk once and
 * records two link flags, which the lookups then go by.
 */
#include "store/image_folder.h"

#include "base/files.h"
#include "ocr/ocr_sidecar.h"

namespace pagelark {

ImageFolder ImageFolder::ofDocument(const Path& documentFolder) {
  ImageFolder folder(documentFolder / "images");
  auto linked = [](const Path& path) { return files::exists(path) && !files::isRealFolder(path); };
  folder.imagesLinked_ = linked(folder.folder_);
  folder.textsLinked_ = linked(documentFolder / std::string(ocr::sidecarFolderName));
  return folder;
}

std::optional<ImageFolder::Path> ImageFolder::find(std::string_view name) const {
  if (imagesLinked_) return std::nullopt;
  // The length 3 is given because the literal holds a NUL, where a plain C string would end.
  if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string ext = files::asciiLower(files::extensionOf(name));
  if (ext != "png" && ext != "jpg" && ext != "jpeg") return std::nullopt;
  return folder_ / std::string(name);
}

std::optional<ImageFolder::Path> ImageFolder::findText(std::string_view name) const {
  // Going through find means a linked images folder hides the texts as well.
  if (!find(name) || textsLinked_) return std::nullopt;
  return ocr::sidecarFileIn(folder_.parent_path(), name);
}

}  // namespace pagelark
