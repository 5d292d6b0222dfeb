#include "store/app_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <unistd.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/outside_file.h"
#include "base/uuid.h"
#include "base/whitespace.h"
#include "image/image_decode.h"
#include "ocr/ocr_sidecar.h"

namespace pagelark {
namespace {

using Path = AppStore::Path;

// Where the note that recognising an image ran out of time is kept: beside
// the file of its text, which it never becomes.
Path timedOutMarker(const Path& textFile) { return Path(textFile.string() + ".timedout"); }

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

}  // namespace

AppStore::AppStore(Path root)
    : root_(std::move(root)),
      current_(root_ / "current"),
      images_(current_ / "images"),
      archive_(root_ / "archive"),
      docFile_(current_ / "doc.json"),
      settingsFile_(root_ / "settings.json") {}

AppStore::~AppStore() {
  if (rootLock_ >= 0) ::close(rootLock_);
}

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
  if (options.exclusive) {
    if (Status made = files::createDirectories(root); !made) return made.error();
    // Before the sweep below: another process's half-written files are its own.
    store->rootLock_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (store->rootLock_ < 0) return posixError(errno);
    if (::flock(store->rootLock_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      return makeError(StoreError::storeInUse);
    }
  }
  // The folders the store writes into are its own: a link in the place of
  // one (made by another program, or restored from an archive entry) is
  // dropped rather than followed out of the data folder.
  for (const Path& folder : {store->current_, store->archive_}) files::dropLink(folder);
  store->dropLinkedFolders();
  if (Status made = files::createDirectories(store->images_); !made) return made.error();
  if (Status made = files::createDirectories(store->archive_); !made) return made.error();
  for (const Path& folder : {store->root_, store->current_, store->images_, store->current_ / "ocr"}) {
    files::sweepTemporaryFiles(folder);
  }
  // A recognised text is written into an archive entry's "ocr" folder too
  // (a recognition that ends after "doc:new"); a kill leaves its scratch.
  store->sweepArchivedTexts();
  // The notes, screenshots and recordings are the user's alone. Closing the
  // root closes everything in it, also what an earlier version made 0644.
  ::chmod(root.c_str(), 0700);

  if (Result<files::FileBytes> read = files::readRegular(store->settingsFile_, files::maxSettingsBytes)) {
    if (Result<AppSettings> settings = decodeSettings(read->bytes)) store->settings_ = *settings;
  }

  if (files::exists(store->docFile_)) {
    Result<files::FileBytes> read = files::readRegular(store->docFile_, files::maxDocumentBytes);
    if (!read) return makeError(StoreError::unreadableDocument);
    Result<NoteDocument> document = decodeDocument(read->bytes);
    if (!document) return makeError(StoreError::unreadableDocument);
    store->document_ = std::move(document).value();
    store->noteDocFile();
  } else {
    store->document_ = NoteDocument::empty();
  }
  return store;
}

std::optional<Path> AppStore::imageFile(std::string_view name) const { return ImageFolder(images_).find(name); }

namespace {

// The stored extension for `ext`: lower-cased, "jpeg" as "jpg"; nothing for
// anything but a PNG or JPEG extension.
std::optional<std::string> storedExtension(std::string_view ext) {
  std::string extension = files::asciiLower(ext);
  if (extension == "jpeg") extension = "jpg";
  if (extension != "png" && extension != "jpg") return std::nullopt;
  return extension;
}

}  // namespace

Result<std::string> AppStore::importImage(std::string_view bytes, std::string_view ext) {
  if (!storedExtension(ext)) return makeError(StoreError::invalidImage);
  if (bytes.size() > files::maxImageBytes) return makeError(StoreError::invalidImage);
  std::optional<image::CheckedImage> checked = image::CheckedImage::check(std::string(bytes));
  if (!checked) return makeError(StoreError::invalidImage);
  return importImage(*checked, ext);
}

Result<std::string> AppStore::importImage(const image::CheckedImage& checked, std::string_view ext) {
  std::optional<std::string> extension = storedExtension(ext);
  if (!extension) return makeError(StoreError::invalidImage);
  std::string name = "shot-" + newUUID() + "." + *extension;
  if (Status written = files::writeFileAtomic(images_ / name, checked.bytes()); !written) {
    return written.error();
  }
  return name;
}

Status AppStore::saveDocument(NoteDocument document) {
  if (Status aside = keepForeignAside(); !aside) return aside;
  return replaceDocument(std::move(document));
}

Status AppStore::saveChanges(std::span<const std::string_view> order, std::vector<Chapter> changed) {
  // Where each chapter of the saved document comes from: the changed ones,
  // else the current document's (the last of an id, should it hold two).
  struct Source {
    std::vector<Chapter>* chapters;
    size_t index;
    bool taken = false;
  };
  std::unordered_map<std::string_view, Source> byId;
  byId.reserve(document_.chapters.size() + changed.size());
  for (size_t i = 0; i < document_.chapters.size(); ++i) byId[document_.chapters[i].id] = {&document_.chapters, i};
  for (size_t i = 0; i < changed.size(); ++i) byId[changed[i].id] = {&changed, i};
  std::vector<Source*> sources;
  sources.reserve(order.size());
  bool repeated = false;
  for (std::string_view id : order) {
    auto found = byId.find(id);
    if (found == byId.end()) return makeError(StoreError::staleDocument);
    repeated = repeated || found->second.taken;
    found->second.taken = true;
    sources.push_back(&found->second);
  }
  if (Status aside = keepForeignAside(); !aside) return aside;
  NoteDocument next;
  next.created = document_.created;
  next.chapters.reserve(order.size());
  // The chapters are moved, not copied, out of the current document, and
  // moved back should the write fail; an id the page sent twice (which it
  // never does) makes them copies.
  for (const Source* source : sources) {
    Chapter& chapter = (*source->chapters)[source->index];
    next.chapters.push_back(repeated ? chapter : std::move(chapter));
  }
  if (Status written = replaceDocument(std::move(next)); !written) {
    if (!repeated) {
      for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i]->chapters == &document_.chapters) {
          document_.chapters[sources[i]->index] = std::move(next.chapters[i]);
        }
      }
    }
    return written;
  }
  return {};
}

Status AppStore::replaceDocument(NoteDocument&& document) {
  if (Status written = files::writeFileAtomic(docFile_, encoder_.encode(document)); !written) {
    return written;
  }
  noteDocFile();
  document_ = std::move(document);
  if (pendingDeletes_.empty()) return {};
  std::set<std::string_view> used;
  for (const Chapter& chapter : document_.chapters) {
    if (chapter.image) used.insert(*chapter.image);
    // The original of an edited picture stays while its edit can be undone.
    if (chapter.edit) used.insert(chapter.edit->original);
  }
  for (const std::string& name : pendingDeletes_) {
    if (used.count(name)) continue;
    // The name passed the image name rule when it was noted; it is checked
    // again so that nothing but a file inside the images folder is removed.
    if (std::optional<Path> file = imageFile(name)) (void)files::removeFile(*file);
    if (std::optional<Path> text = imageFolder().findText(name)) {
      (void)files::removeFile(*text);
      (void)files::removeFile(timedOutMarker(*text));
    }
  }
  pendingDeletes_.clear();
  return {};
}

Status AppStore::saveRecognizedText(std::string_view name, const ocr::RecognizedText& text) {
  std::optional<Path> image = imageFile(name);
  std::optional<Path> file = imageFolder().findText(name);
  std::error_code ec;
  if (!image || !file || !std::filesystem::is_regular_file(*image, ec)) return makeError(StoreError::missingImage);
  return ocr::writeSidecar(*file, text);
}

Result<ocr::RecognizedText> AppStore::recognizedText(std::string_view name) const {
  std::optional<Path> file = imageFolder().findText(name);
  if (!file) return makeError(StoreError::missingImage);
  return ocr::readSidecar(*file);
}

std::vector<std::string> AppStore::imagesWithoutText() const {
  std::vector<std::string> names;
  std::set<std::string_view> seen;
  for (const Chapter& chapter : document_.chapters) {
    if (!chapter.image || !seen.insert(*chapter.image).second) continue;
    std::optional<Path> image = imageFile(*chapter.image);
    std::optional<Path> text = imageFolder().findText(*chapter.image);
    std::error_code ec;
    if (!image || !text || !std::filesystem::is_regular_file(*image, ec)) continue;
    if (std::filesystem::exists(*text, ec) || ec) continue;
    if (files::exists(timedOutMarker(*text))) continue;
    names.push_back(*chapter.image);
  }
  return names;
}

Status AppStore::noteRecognitionTimedOut(std::string_view name) {
  std::optional<Path> text = imageFolder().findText(name);
  if (!text) return makeError(StoreError::missingImage);
  if (Status made = files::createDirectories(text->parent_path()); !made) return made;
  return files::writeFileAtomic(timedOutMarker(*text), "");
}

void AppStore::markDeleted(std::string_view name) {
  if (imageFile(name)) pendingDeletes_.insert(std::string(name));
}

Result<AppSettings> AppStore::setSettings(const Json& values) {
  if (values.is_object()) {
    auto it = values.find("trashOriginals");
    if (it != values.end() && it->is_boolean()) settings_.trashOriginals = it->get<bool>();
    it = values.find("accessibilityLookup");
    if (it != values.end() && it->is_boolean()) settings_.accessibilityLookup = it->get<bool>();
    auto language = values.find("speechLanguage");
    if (language != values.end() && language->is_string()) {
      if (auto known = languageFromCode(language->get_ref<const std::string&>())) settings_.speechLanguage = *known;
    }
    auto tool = values.find("speechTool");
    if (tool != values.end() && tool->is_null()) settings_.speechTool.reset();
    it = values.find("recognizeText");
    if (it != values.end() && it->is_boolean()) settings_.recognizeText = it->get<bool>();
  }
  return writeSettings();
}

Result<AppSettings> AppStore::setSpeechTool(const std::filesystem::path& tool) {
  if (!tool.is_absolute()) return fileError(FileError::noSuchFile);
  settings_.speechTool = tool.string();
  return writeSettings();
}

Result<AppSettings> AppStore::writeSettings() {
  if (Status written = files::writeFileAtomic(settingsFile_, encodeSettings(settings_)); !written) {
    return written.error();
  }
  return settings_;
}

Result<AppSettings> AppStore::setScreenshotFolders(std::vector<std::string> folders) {
  settings_.screenshotFolders = std::move(folders);
  return writeSettings();
}

Result<std::vector<std::string>> AppStore::validateImages(const std::vector<Chapter>& chapters) const {
  std::vector<std::string> names;
  for (const Chapter& chapter : chapters) {
    if (!chapter.image) continue;
    // The image must be a regular file of its own: a link put in its place
    // must not bring another file's bytes into an export.
    if (!imageFile(*chapter.image) || !files::openRegular(images_, *chapter.image)) {
      return makeError(StoreError::missingImage);
    }
    names.push_back(*chapter.image);
  }
  // std::string compares bytes, and UTF-8 byte order is code point order.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool AppStore::usesImage(std::string_view name) const {
  return std::any_of(document_.chapters.begin(), document_.chapters.end(), [name](const Chapter& chapter) {
    return chapter.image == name || (chapter.edit && chapter.edit->original == name);
  });
}

bool AppStore::hasContent(const NoteDocument& document) {
  return std::any_of(document.chapters.begin(), document.chapters.end(), [](const Chapter& chapter) {
    return chapter.image.has_value() || !trimWhitespace(chapter.md).empty();
  });
}

AppStore::CarriedImages::CarriedImages(const AppStore& store, const std::set<std::string>& names) {
  for (const std::string& name : names) {
    std::optional<Path> file = store.imageFile(name);
    if (!file || !files::identityOf(*file)) continue;
    Path link = store.root_ / (".pagelark-" + newUUID() + ".tmp");
    if (::link(file->c_str(), link.c_str()) == 0) links_.emplace_back(std::move(link), *file);
  }
}

AppStore::CarriedImages::~CarriedImages() {
  for (const auto& [link, target] : links_) ::unlink(link.c_str());
}

void AppStore::CarriedImages::place() {
  for (const auto& [link, target] : links_) {
    if (::rename(link.c_str(), target.c_str()) != 0) ::unlink(link.c_str());
  }
  links_.clear();
}

Result<NoteDocument> AppStore::newDocument(const std::set<std::string>& carry) {
  if (Status aside = keepForeignAside(); !aside) return aside.error();
  CarriedImages carried(*this, carry);
  if (hasContent(document_)) {
    auto seconds = static_cast<std::int64_t>(std::trunc(nowSeconds()));
    Path entry = archive_ / (std::to_string(seconds) + "-" + newUUID());
    if (Status moved = files::moveItem(current_, entry); !moved) return moved.error();
  } else {
    files::removeAllQuietly(current_);
  }
  if (Status made = files::createDirectories(images_); !made) return made.error();
  carried.place();
  NoteDocument fresh = NoteDocument::empty();
  if (Status saved = saveDocument(fresh); !saved) return saved.error();
  pendingDeletes_.clear();
  return fresh;
}

}  // namespace pagelark
