#include "store/app_store.h"

#include "base/files.h"
#include "base/uuid.h"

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

}  // namespace pagelark
