#include "store/app_store.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/clock.h"
#include "base/files.h"
#include "base/uuid.h"
#include "store/image_decode.h"

namespace pagelark {
namespace {

using Path = AppStore::Path;

// Copies the legacy folder into a staging folder next to the root and moves
// the staging folder into place, so that the root appears whole or not at
// all. The legacy folder is only read.
Status importLegacy(const Path& legacy, const Path& root) {
  if (!files::exists(legacy / "current" / "doc.json")) return {};
  Path staging = root.parent_path() / (".pagelark-native-import-" + newUUID());
  Status status = files::createDirectories(staging);
  if (status) status = files::copyRecursive(legacy / "current", staging / "current");
  for (const char* name : {"archive", "settings.json"}) {
    if (status && files::exists(legacy / name)) {
      status = files::copyRecursive(legacy / name, staging / name);
    }
  }
  if (status) status = files::moveItem(staging, root);
  if (!status) files::removeAllQuietly(staging);
  return status;
}

// The code point at the start of `text`, advancing past it; nothing for a
// byte that does not start a well-formed UTF-8 sequence.
std::optional<char32_t> nextCodePoint(std::string_view& text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length > text.size()) return std::nullopt;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  text.remove_prefix(length);
  return value;
}

// White space and line breaks as Unicode defines them: the separators
// (Zs, Zl, Zp), the ASCII controls from tab to carriage return, and NEL.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// True when nothing is left of `text` once white space and line breaks are
// trimmed from both ends.
bool isBlank(std::string_view text) {
  while (!text.empty()) {
    std::optional<char32_t> c = nextCodePoint(text);
    if (!c || !isWhiteSpace(*c)) return false;
  }
  return true;
}

}  // namespace

AppStore::AppStore(Path root)
    : root_(std::move(root)),
      current_(root_ / "current"),
      images_(current_ / "images"),
      archive_(root_ / "archive"),
      docFile_(current_ / "doc.json"),
      settingsFile_(root_ / "settings.json") {}

Path AppStore::chooseRoot(const Options& options) {
  if (options.root) return *options.root;
  return options.appSupport / (options.preview ? "Pagelark Native Preview" : "Pagelark Native");
}

Result<std::shared_ptr<AppStore>> AppStore::open(const Options& options) {
  Path root = chooseRoot(options);
  bool mayImport = !options.root || options.legacyRoot;
  if (mayImport && !files::exists(root)) {
    Path legacy = options.legacyRoot ? *options.legacyRoot : options.appSupport / "Pagelark";
    if (Status imported = importLegacy(legacy, root); !imported) return imported.error();
  }

  std::shared_ptr<AppStore> store(new AppStore(root));
  if (Status made = files::createDirectories(store->images_); !made) return made.error();
  if (Status made = files::createDirectories(store->archive_); !made) return made.error();

  if (Result<std::string> bytes = files::readFile(store->settingsFile_)) {
    if (Result<AppSettings> settings = decodeSettings(*bytes)) store->settings_ = *settings;
  }

  if (files::exists(store->docFile_)) {
    Result<std::string> bytes = files::readFile(store->docFile_);
    if (!bytes) return makeError(StoreError::unreadableDocument);
    Result<NoteDocument> document = decodeDocument(*bytes);
    if (!document) return makeError(StoreError::unreadableDocument);
    store->document_ = std::move(document).value();
  } else {
    store->document_ = NoteDocument::empty();
  }
  return store;
}

std::optional<Path> AppStore::imageURL(std::string_view name) const {
  if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string ext = files::asciiLower(files::extensionOf(name));
  if (ext != "png" && ext != "jpg" && ext != "jpeg") return std::nullopt;
  return images_ / std::string(name);
}

Result<std::string> AppStore::importImage(std::string_view bytes, std::string_view ext) {
  std::string extension = files::asciiLower(ext);
  if (extension == "jpeg") extension = "jpg";
  if (extension != "png" && extension != "jpg") return makeError(StoreError::invalidImage);
  if (bytes.empty() || !image::decodesAsImage(bytes)) return makeError(StoreError::invalidImage);
  std::string name = "shot-" + newUUID() + "." + extension;
  if (Status written = files::writeFileAtomic(images_ / name, bytes); !written) {
    return written.error();
  }
  return name;
}

Status AppStore::saveDocument(const NoteDocument& document) {
  if (Status written = files::writeFileAtomic(docFile_, encodeDocument(document)); !written) {
    return written;
  }
  document_ = document;
  std::set<std::string_view> used;
  for (const Chapter& chapter : document_.chapters) {
    if (chapter.image) used.insert(*chapter.image);
  }
  for (const std::string& name : pendingDeletes_) {
    if (used.count(name)) continue;
    // The name passed the image name rule when it was noted; it is checked
    // again so that nothing but a file inside the images folder is removed.
    if (std::optional<Path> file = imageURL(name)) (void)files::removeFile(*file);
  }
  pendingDeletes_.clear();
  return {};
}

void AppStore::markDeleted(std::string_view name) {
  if (imageURL(name)) pendingDeletes_.insert(std::string(name));
}

Result<AppSettings> AppStore::setSettings(const Json& values) {
  if (values.is_object()) {
    auto it = values.find("trashOriginals");
    if (it != values.end() && it->is_boolean()) settings_.trashOriginals = it->get<bool>();
  }
  if (Status written = files::writeFileAtomic(settingsFile_, encodeSettings(settings_)); !written) {
    return written.error();
  }
  return settings_;
}

Result<std::vector<std::string>> AppStore::validateImages(const std::vector<Chapter>& chapters) const {
  std::vector<std::string> names;
  for (const Chapter& chapter : chapters) {
    if (!chapter.image) continue;
    std::optional<Path> file = imageURL(*chapter.image);
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(*file, ec)) {
      return makeError(StoreError::missingImage);
    }
    names.push_back(*chapter.image);
  }
  // std::string compares bytes, and UTF-8 byte order is code point order.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool AppStore::hasContent(const NoteDocument& document) {
  return std::any_of(document.chapters.begin(), document.chapters.end(), [](const Chapter& chapter) {
    return chapter.image.has_value() || !isBlank(chapter.md);
  });
}

Result<NoteDocument> AppStore::newDocument() {
  if (hasContent(document_)) {
    auto seconds = static_cast<std::int64_t>(std::trunc(nowSeconds()));
    Path entry = archive_ / (std::to_string(seconds) + "-" + newUUID());
    if (Status moved = files::moveItem(current_, entry); !moved) return moved.error();
  } else {
    files::removeAllQuietly(current_);
  }
  if (Status made = files::createDirectories(images_); !made) return made.error();
  NoteDocument fresh = NoteDocument::empty();
  if (Status saved = saveDocument(fresh); !saved) return saved.error();
  pendingDeletes_.clear();
  return fresh;
}

}  // namespace pagelark
