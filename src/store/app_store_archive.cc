// Bringing an archived document back as the current one.

#include <cmath>
#include <cstdint>

#include "base/clock.h"
#include "base/files.h"
#include "base/uuid.h"
#include "model/document_folder.h"
#include "ocr/ocr_sidecar.h"
#include "store/app_store.h"

namespace pagelark {
namespace {

bool isPlainFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

Result<NoteDocument> AppStore::restoreArchived(std::string_view entry, const std::set<std::string>& carry) {
  if (!isPlainFolderName(entry)) return fileError(FileError::noSuchFile);
  Path folder = archive_ / std::string(entry);
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) {
    return fileError(FileError::noSuchFile);
  }
  Result<NoteDocument> restored = readDocumentIn(folder);
  if (!restored) return restored.error();
  if (Status aside = keepForeignAside(); !aside) return aside.error();

  // Screenshots announced but not saved yet belong to the document the page
  // shows next, as with a new document; an archive entry keeps its copy too.
  CarriedImages carried(*this, carry);
  // The current folder steps aside first: into the archive when it holds
  // work, otherwise it is simply removed.
  std::optional<Path> archivedCurrent;
  if (hasContent(document_)) {
    auto seconds = static_cast<std::int64_t>(std::trunc(nowSeconds()));
    Path aside = archive_ / (std::to_string(seconds) + "-" + newUUID());
    if (Status moved = files::moveItem(current_, aside); !moved) return moved.error();
    archivedCurrent = aside;
  } else {
    files::removeAllQuietly(current_);
  }
  if (Status moved = files::moveItem(folder, current_); !moved) {
    if (archivedCurrent) (void)files::moveItem(*archivedCurrent, current_);
    (void)files::createDirectories(images_);
    carried.place();
    return moved.error();
  }
  // An entry saved without images still gets its images folder; one whose
  // images or texts folder is a link gets folders of its own instead.
  dropLinkedFolders();
  (void)files::createDirectories(images_);
  carried.place();
  document_ = *restored;
  noteDocFile();
  pendingDeletes_.clear();
  return std::move(restored).value();
}

void AppStore::dropLinkedFolders() {
  files::dropLink(images_);
  files::dropLink(current_ / std::string(ocr::sidecarFolderName));
}

void AppStore::sweepArchivedTexts() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(archive_, ec), end; !ec && it != end; it.increment(ec)) {
    Path texts = it->path() / std::string(ocr::sidecarFolderName);
    if (files::isRealFolder(it->path()) && files::isRealFolder(texts)) files::sweepTemporaryFiles(texts);
  }
}

}  // namespace pagelark
