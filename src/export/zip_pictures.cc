/*
 * Collects the pictures that chapters refer to and stores them in a zip archive, and runs a
 * caller's steps against an archive opened on a file that is being written atomically.
 */
#include "export/zip_pictures.h"

#include <filesystem>
#include <set>
#include <vector>

#include "base/atomic_file.h"
#include "base/files.h"
#include "base/outside_file.h"

namespace pagelark {

Status writePictures(ZipWriter& zip, const ExportRequest& request, const ImageLookup& images, const std::string& base,
                     const std::string& pictures) {
  // The set drops repeated names and fixes a sorted order, so the entries do not depend on the
  // order of chapters.
  std::set<std::string> names;
  for (const Chapter& chapter : request.chapters) {
    if (chapter.image) names.insert(*chapter.image);
  }
  std::vector<std::filesystem::path> paths;
  for (const std::string& name : names) {
    std::optional<std::filesystem::path> image = images(name);
    if (!image) return makeError(StoreError::missingImage);
    paths.push_back(std::move(*image));
  }
  if (Status made = zip.folder(base); !made) return made;
  if (Status made = zip.folder(base + pictures); !made) return made;
  // `paths` was filled by walking the same set, so stepping both together pairs each name with its
  // own path.
  auto path = paths.begin();
  for (const std::string& name : names) {
    // Copied by its bytes, never as a link or what a link points at.
    Result<files::FileBytes> read = files::readRegular(*path++, files::maxImageBytes);
    if (!read) return makeError(StoreError::missingImage);
    if (Status added = zip.file(base + pictures + name, read->bytes, false); !added) return added;
  }
  return {};
}

Status writeZipFile(const std::filesystem::path& destination, unsigned mode,
                    const std::function<Status(ZipWriter&)>& entries) {
  return files::writeFileAtomicWith(destination, mode, [&](int fd) -> Status {
    ZipWriter zip;
    // The archive must be open before `entries` adds anything; its status becomes the result of
    // the whole write.
    if (Status opened = zip.openDescriptor(fd); !opened) return opened;
    return entries(zip);
  });
}

}  // namespace pagelark
