#include "search/document_corpus.h"

#include <sys/stat.h>

#include "base/files.h"
#include "model/document_folder.h"
#include "model/document_title.h"
#include "ocr/ocr_sidecar.h"
#include "search/plain_text.h"

namespace pagelark::search {
namespace {

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool isUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !isUpperHex(text[i])) return false;
  }
  return true;
}

// Appends the identity of the file at `path` (without following a link) to
// `stamp`, or "-" when there is none.
void appendFileStamp(const files::Path& path, std::string& stamp) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    stamp += "-;";
    return;
  }
  stamp += std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec) + ";";
}

// FNV-1a, 64 bits, over each text and its length, so that moving bytes
// from one field to the next changes the result.
class Digest {
 public:
  void add(std::string_view text) {
    for (char c : text) mix(static_cast<unsigned char>(c));
    for (size_t n = text.size(), i = 0; i < 8; ++i, n >>= 8) mix(static_cast<unsigned char>(n & 0xFF));
  }
  std::uint64_t value() const { return hash_; }

 private:
  void mix(unsigned char byte) {
    hash_ ^= byte;
    hash_ *= 0x100000001B3ULL;
  }
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

}  // namespace

std::uint64_t chapterDigest(const IndexedChapter& chapter) {
  Digest digest;
  for (const std::string* text :
       {&chapter.id, &chapter.text, &chapter.pageTitle, &chapter.url, &chapter.screenshotText}) {
    digest.add(*text);
  }
  return digest.value();
}

bool isArchiveEntryName(std::string_view name) {
  size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 19) return false;
  for (size_t i = 0; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return isUuid(name.substr(dash + 1));
}

std::optional<files::Path> documentFolder(const files::Path& root, std::string_view id) {
  if (id == kCurrentDocumentId) return root / "current";
  if (isArchiveEntryName(id)) return root / "archive" / std::string(id);
  return std::nullopt;
}

std::vector<std::string> listDocumentIds(const files::Path& root) {
  std::vector<std::string> ids;
  struct stat st {};
  if (::lstat((root / "current" / "doc.json").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    ids.emplace_back(kCurrentDocumentId);
  }
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(root / "archive", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (isArchiveEntryName(name) && it->is_directory(ec) && !it->is_symlink(ec)) ids.push_back(name);
  }
  return ids;
}

std::string documentStamp(const files::Path& folder) {
  struct stat st {};
  if (::lstat((folder / "doc.json").c_str(), &st) != 0) return {};
  std::string stamp;
  appendFileStamp(folder / "doc.json", stamp);
  appendFileStamp(folder / kTitleFileName, stamp);
  // A recognised text is stored by a rename into this folder, which
  // changes the folder's own modification time.
  appendFileStamp(folder / ocr::sidecarFolderName, stamp);
  return stamp;
}

std::optional<IndexedDocument> loadIndexedDocument(const files::Path& root, std::string_view id) {
  std::optional<files::Path> folder = documentFolder(root, id);
  if (!folder) return std::nullopt;
  // The stamp is taken before reading, so a change made while the files are
  // read gives a stamp that differs and is indexed again at the next check.
  std::string stamp = documentStamp(*folder);
  if (stamp.empty()) return std::nullopt;
  Result<NoteDocument> document = readDocumentIn(*folder);
  if (!document) return std::nullopt;
  IndexedDocument indexed =
      indexedDocumentOf(std::string(id), readDocumentTitle(*folder).value_or(""), std::move(stamp), *document);
  // A texts folder that is a link leads out of the data folder: not read.
  files::Path texts = *folder / std::string(ocr::sidecarFolderName);
  if (files::exists(texts) && !files::isRealFolder(texts)) return indexed;
  for (size_t i = 0; i < indexed.chapters.size() && i < document->chapters.size(); ++i) {
    const std::optional<std::string>& image = document->chapters[i].image;
    std::optional<files::Path> file = image ? ocr::sidecarFileIn(*folder, *image) : std::nullopt;
    if (!file) continue;
    // A missing or damaged text only leaves the screenshot unsearchable.
    if (Result<ocr::RecognizedText> text = ocr::readSidecar(*file); text && !text->text.empty()) {
      indexed.chapters[i].screenshotText = std::move(text->text);
      indexed.chapters[i].digest = chapterDigest(indexed.chapters[i]);
    }
  }
  return indexed;
}

IndexedDocument indexedDocumentOf(std::string id, std::string title, std::string stamp, const NoteDocument& document) {
  IndexedDocument out;
  out.id = std::move(id);
  out.title = std::move(title);
  out.created = document.created;
  out.stamp = std::move(stamp);
  out.chapters.reserve(document.chapters.size());
  for (const Chapter& chapter : document.chapters) {
    IndexedChapter indexed;
    indexed.id = chapter.id;
    indexed.text = plainTextOfHtml(chapter.html);
    indexed.pageTitle = cleanText(chapter.pageTitle.value_or(""));
    indexed.url = cleanText(chapter.url.value_or(""));
    indexed.digest = chapterDigest(indexed);
    out.chapters.push_back(std::move(indexed));
  }
  return out;
}

}  // namespace pagelark::search
