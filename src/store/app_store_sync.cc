// Living in a data folder that a file-sync engine shares with other
// machines: their versions of the current document are kept, never
// written over.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/clock.h"
#include "base/files.h"
#include "base/outside_file.h"
#include "base/texts.h"
#include "base/uuid.h"
#include "model/document_title.h"
#include "store/app_store.h"

namespace pagelark {
namespace {

using Path = AppStore::Path;

// The names Syncthing ("doc.sync-conflict-20261217-231500-ABCDEFG.json") and
// Nextcloud's client ("doc (conflicted copy 2026-12-17 231500).json") give
// the losing side of a conflict on "doc.json".
bool isConflictCopyOfDocument(std::string_view name) {
  constexpr std::string_view kJson = ".json";
  if (name.size() <= kJson.size() || name.substr(name.size() - kJson.size()) != kJson) return false;
  return name.rfind("doc.sync-conflict-", 0) == 0 || name.rfind("doc (conflicted copy ", 0) == 0;
}

// The archive entry a conflict copy becomes: named by the copy's
// modification time and a digest of its bytes, so that the machines sharing
// the folder, which all see the copy, all make the same entry (identical
// files, which the engine does not count as a conflict of their own).
std::string conflictEntryName(const files::FileBytes& copy) {
  auto digest = [&](std::uint64_t hash) {
    for (unsigned char c : copy.bytes) hash = (hash ^ c) * 0x100000001b3ULL;
    return hash;
  };
  std::uint64_t high = digest(0xcbf29ce484222325ULL);
  std::uint64_t low = digest(0x84222325cbf29ce4ULL);
  char text[64];
  std::snprintf(text, sizeof text, "%lld-%08X-%04X-%04X-%04X-%012llX",
                static_cast<long long>(copy.status.st_mtim.tv_sec), unsigned(high >> 32),
                unsigned((high >> 16) & 0xFFFF), unsigned(0x4000 | (high & 0x0FFF)),
                unsigned(0x8000 | ((low >> 48) & 0x3FFF)), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

bool sameDocument(const NoteDocument& a, const NoteDocument& b) { return encodeDocument(a) == encodeDocument(b); }

// Every image `document` names is a file in `images`.
bool imagesPresent(const NoteDocument& document, const ImageFolder& images) {
  for (const Chapter& chapter : document.chapters) {
    if (!chapter.image) continue;
    std::optional<Path> file = images.find(*chapter.image);
    if (!file || !files::identityOf(*file)) return false;
  }
  return true;
}

}  // namespace

std::optional<AppStore::ForeignDocument> AppStore::foreignCurrent() {
  std::optional<files::FileIdentity> now = files::identityOf(docFile_);
  if (!now || (docFileIdentity_ && *now == *docFileIdentity_)) return std::nullopt;
  Result<files::FileBytes> read = files::readRegular(docFile_, files::maxDocumentBytes);
  if (!read || !(files::identityOf(read->status) == *now)) return std::nullopt;
  Result<NoteDocument> document = decodeDocument(read->bytes);
  // A half-written file is not taken for a version: the engine renames a
  // whole one into place, and the next look sees it.
  if (!document) return std::nullopt;
  if (sameDocument(*document, document_)) {
    docFileIdentity_ = now;
    return std::nullopt;
  }
  bool complete = imagesPresent(*document, imageFolder());
  return ForeignDocument{std::move(document).value(), *now, complete};
}

void AppStore::adoptForeign(const ForeignDocument& foreign) {
  document_ = foreign.document;
  docFileIdentity_ = foreign.identity;
}

Status AppStore::keepForeignAside() {
  std::optional<ForeignDocument> foreign = foreignCurrent();
  if (!foreign) return {};
  Result<std::string> entry = archiveCopy(foreign->document, texts::otherVersionTitle);
  if (!entry) return entry.error();
  if (Status written = files::writeFileAtomic(docFile_, encoder_.encode(document_)); !written) return written;
  noteDocFile();
  if (foreignArchived_) foreignArchived_(*entry);
  return {};
}

Result<std::string> AppStore::archiveCopy(const NoteDocument& document, std::string_view title,
                                          std::optional<std::string> entry) {
  auto seconds = static_cast<std::int64_t>(std::trunc(nowSeconds()));
  std::string name = entry ? *entry : std::to_string(seconds) + "-" + newUUID();
  if (files::exists(archive_ / name)) return name;
  // Made beside the archive and moved in whole, so that no reader (nor the
  // sync engine) ever sees an entry without its document.
  Path staging = root_ / (".pagelark-" + newUUID() + ".tmp");
  Path stagedImages = staging / "images";
  Status status = files::createDirectories(stagedImages);
  for (const Chapter& chapter : document.chapters) {
    if (!status) break;
    std::optional<Path> file = chapter.image ? imageFile(*chapter.image) : std::nullopt;
    if (!file || !files::identityOf(*file) || files::exists(stagedImages / *chapter.image)) continue;
    // A second name costs nothing; where links are refused, a copy.
    if (::link(file->c_str(), (stagedImages / *chapter.image).c_str()) != 0) {
      status = files::copyRecursive(*file, stagedImages / *chapter.image);
    }
  }
  if (status) status = files::writeFileAtomic(staging / "doc.json", encodeDocument(document));
  if (status) status = writeDocumentTitle(staging, title);
  if (status) status = files::moveItem(staging, archive_ / name);
  if (!status) {
    files::removeAllQuietly(staging);
    return status.error();
  }
  return name;
}

std::vector<std::string> AppStore::archiveConflictCopies() {
  std::vector<Path> copies;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(current_, ec), end; !ec && it != end; it.increment(ec)) {
    if (isConflictCopyOfDocument(it->path().filename().string())) copies.push_back(it->path());
  }
  std::vector<std::string> entries;
  for (const Path& copy : copies) {
    Result<files::FileBytes> read = files::readRegular(copy, files::maxDocumentBytes);
    if (!read) continue;
    Result<NoteDocument> document = decodeDocument(read->bytes);
    if (!document) continue;
    Result<std::string> entry = archiveCopy(*document, texts::conflictCopyTitle, conflictEntryName(*read));
    if (!entry) continue;
    (void)files::removeFile(copy);
    entries.push_back(*entry);
  }
  return entries;
}

}  // namespace pagelark
