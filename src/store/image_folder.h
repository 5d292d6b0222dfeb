#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pagelark {

// The images folder of the current document as a value: it turns an image
// name into that image's file. It holds nothing but the folder's path and
// never touches the disk, so copies may be used on any thread, also while
// the store goes on changing on the main loop.
class ImageFolder {
 public:
  using Path = std::filesystem::path;

  explicit ImageFolder(Path folder) : folder_(std::move(folder)) {}

  // The images folder of the document in `documentFolder` (an archive
  // entry): when its "images" or "ocr" folder is a link rather than a
  // folder of its own, find or findText finds nothing, so nothing outside
  // the data folder is read through it. Looks at the disk once, here.
  static ImageFolder ofDocument(const Path& documentFolder);

  // The file of the image called `name`, or nothing when `name` is not a
  // valid image name: a single path component without "/", "\" or NUL
  // whose extension is png, jpg or jpeg in any case.
  std::optional<Path> find(std::string_view name) const;

  // The file of the recognised text of the image called `name` (in the
  // "ocr" folder beside the images), or nothing when `name` is not a valid
  // image name. Never touches the disk.
  std::optional<Path> findText(std::string_view name) const;

  const Path& path() const { return folder_; }

 private:
  Path folder_;
  bool imagesLinked_ = false;
  bool textsLinked_ = false;
};

}  // namespace pagelark
