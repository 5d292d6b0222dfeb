#include "app/archive_library.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>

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

// The names in `folder`, links and all; none when it cannot be read.
std::vector<std::string> namesIn(const files::Path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file a sync engine writes before it renames it into place: Syncthing's
// ".syncthing.NAME.tmp" (and "~syncthing~NAME.tmp" where dot files are
// awkward), Nextcloud's ".NAME.~XXXX" parts.
bool isSyncScratch(std::string_view name) {
  auto endsWith = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  if ((name.rfind(".syncthing.", 0) == 0 || name.rfind("~syncthing~", 0) == 0) && endsWith(".tmp")) return true;
  return name.rfind(".", 0) == 0 && name.find(".~") != std::string_view::npos;
}

// The last change of the folder or its images folder, in seconds.
double lastChange(const files::Path& folder) {
  double latest = 0;
  for (const files::Path& path : {folder, folder / "images"}) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      latest = std::max(latest, double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
    }
  }
  return latest;
}

// Whether `folder` is a synced document that has not all come in yet.
bool stillArriving(const files::Path& folder, const Result<Document>& read, double now) {
  for (const files::Path& place : {folder, folder / "images"}) {
    for (const std::string& name : namesIn(place)) {
      if (isSyncScratch(name)) return true;
    }
  }
  if (now - lastChange(folder) > kArrivalSeconds) return false;
  if (!read) return !files::exists(folder / "doc.json");
  ImageFolder images = ImageFolder::ofDocument(folder);
  for (const Chapter& chapter : read->document.chapters) {
    if (!chapter.image) continue;
    std::optional<files::Path> file = images.find(*chapter.image);
    if (!file || !files::identityOf(*file)) return true;
  }
  return false;
}

}  // namespace

Error unknownEntry() {
  return Error(ErrorDomain::file, static_cast<int>(FileError::noSuchFile), std::string(texts::unknownArchiveEntry));
}

std::string imageBaseOf(std::string_view id) { return "pagelark-image://archive/" + std::string(id) + "/"; }

std::vector<Entry> list(const files::Path& root, double now) {
  std::vector<Entry> entries;
  for (const std::string& id : search::listDocumentIds(root)) {
    if (id == search::kCurrentDocumentId) continue;
    std::optional<files::Path> folder = entryFolder(root, id);
    if (!folder) continue;
    Result<Document> read = readFolder(*folder);
    if (stillArriving(*folder, read, now)) continue;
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

std::string fingerprint(const files::Path& root) {
  std::string text;
  for (const std::string& id : namesIn(root / "archive")) {
    std::optional<files::Path> folder = entryFolder(root, id);
    if (!folder) continue;
    text += id + ":" + search::documentStamp(*folder) + ":";
    for (const std::string& name : namesIn(*folder / "images")) text += name + ",";
    text += "\n";
  }
  return text;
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
