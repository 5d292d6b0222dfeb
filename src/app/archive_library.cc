#include "app/archive_library.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

#include "base/texts.h"
#include "model/document_folder.h"
#include "model/document_title.h"
#include "search/document_corpus.h"
#include "store/app_store.h"

namespace pagelark::archive_library {
namespace {

// The folder of archived document `id`, when `id` is an entry's name and
// that entry is a real folder (not a link).
std::optional<files::Path> entryFolder(const files::Path& root, std::string_view id) {
  if (!search::isArchiveEntryName(id)) return std::nullopt;
  std::optional<files::Path> folder = search::documentFolder(root, id);
  struct stat st {};
  if (!folder || ::lstat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

Result<Document> readFolder(const files::Path& folder) {
  Result<NoteDocument> document = readDocumentIn(folder);
  if (!document) return document.error();
  return Document{std::move(document).value(), readDocumentTitle(folder).value_or("")};
}

}  // namespace

Error unknownEntry() {
  return Error(ErrorDomain::file, static_cast<int>(FileError::noSuchFile), std::string(texts::unknownArchiveEntry));
}

std::string imageBaseOf(std::string_view id) { return "pagelark-image://archive/" + std::string(id) + "/"; }

std::vector<Entry> list(const files::Path& root) {
  std::vector<Entry> entries;
  for (const std::string& id : search::listDocumentIds(root)) {
    if (id == search::kCurrentDocumentId) continue;
    std::optional<files::Path> folder = entryFolder(root, id);
    if (!folder) continue;
    Result<Document> read = readFolder(*folder);
    if (!read) {
      // An entry name starts with the second it was archived in.
      double archived = std::strtod(id.c_str(), nullptr) * 1000;
      entries.push_back(Entry{id, "", archived, 0, std::nullopt, true});
      continue;
    }
    Entry entry{id, std::move(read->title), read->document.created, read->document.chapters.size(), std::nullopt};
    for (const Chapter& chapter : read->document.chapters) {
      if (chapter.image && ImageFolder::ofDocument(*folder).find(*chapter.image)) {
        entry.firstImage = *chapter.image;
        break;
      }
    }
    entries.push_back(std::move(entry));
  }
  // Entry names begin with the archiving second, so they order documents
  // with the same creation time.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.created != b.created) return a.created > b.created;
    return a.id > b.id;
  });
  return entries;
}

Result<Document> read(const files::Path& root, std::string_view id) {
  std::optional<files::Path> folder = entryFolder(root, id);
  if (!folder) return unknownEntry();
  return readFolder(*folder);
}

Json toJson(const Entry& entry) {
  Json out = {{"id", entry.id},
              {"title", entry.title},
              {"created", entry.created},
              {"chapters", entry.chapters},
              {"imageBase", imageBaseOf(entry.id)}};
  out["firstImage"] = entry.firstImage ? Json(*entry.firstImage) : Json(nullptr);
  out["unreadable"] = entry.unreadable;
  return out;
}

Json toJson(std::string_view id, const Document& document) {
  return Json{{"id", std::string(id)},
              {"title", document.title},
              {"created", document.document.created},
              {"doc", documentToJson(document.document)},
              {"imageBase", imageBaseOf(id)}};
}

}  // namespace pagelark::archive_library
