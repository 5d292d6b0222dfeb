#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/document.h"

namespace pagelark {

// The one owner of the data folder: the current document with its images,
// the archive of earlier documents and the settings. It is used from the
// main loop only and takes no locks.
class AppStore {
 public:
  using Path = std::filesystem::path;

  static constexpr std::string_view imageBase = "pagelark-image://local/";

  struct Options {
    // The store root; when absent it is chosen inside `appSupport`.
    std::optional<Path> root;
    // The folder to import from once; when absent and `root` is absent too,
    // "Pagelark" inside `appSupport`.
    std::optional<Path> legacyRoot;
    // The per-user data folder (the XDG data home).
    Path appSupport;
    // The preview edition keeps its data apart from the regular one.
    bool preview = false;
  };

  // Opens the store, importing the legacy folder first when the root does
  // not exist yet. Fails with the system's error of a folder operation or
  // with StoreError::unreadableDocument; an unreadable "doc.json" is left
  // exactly as it was.
  static Result<std::shared_ptr<AppStore>> open(const Options& options);

  // The root a store opened with `options` uses.
  static Path chooseRoot(const Options& options);

  const Path& root() const { return root_; }
  const Path& currentFolder() const { return current_; }
  const Path& imagesFolder() const { return images_; }
  const Path& archiveFolder() const { return archive_; }
  const Path& docFile() const { return docFile_; }
  const Path& settingsFile() const { return settingsFile_; }

  const NoteDocument& document() const { return document_; }
  const AppSettings& settings() const { return settings_; }
  const std::set<std::string>& pendingDeletes() const { return pendingDeletes_; }

  // The file of the image called `name` inside the images folder, or
  // nothing when `name` is not a valid image name: a single path component
  // without "/", "\" or NUL whose extension is png, jpg or jpeg in any case.
  // Never touches the disk.
  std::optional<Path> imageURL(std::string_view name) const;

  // Stores new image bytes under a new name "shot-" + UUID + "." + the
  // extension and returns the name. The extension is lower-cased, "jpeg"
  // becomes "jpg", and only "png" and "jpg" are accepted; the bytes must
  // decode as a PNG or JPEG image (whatever the extension says) and are
  // stored unchanged. Fails with StoreError::invalidImage, or with the
  // system's error of the write. The document is not changed.
  Result<std::string> importImage(std::string_view bytes, std::string_view ext);

  // Writes `document` to "doc.json" and makes it the current document, then
  // removes the images whose deletion was noted and that the saved document
  // no longer uses. A failed write changes nothing, so noted deletions wait
  // for the next successful save.
  Status saveDocument(const NoteDocument& document);

  // Notes the image for removal at the next successful save that does not
  // use it. Names that are not image names are ignored.
  void markDeleted(std::string_view name);

  // Takes "trashOriginals" from `values` when it is a boolean, ignores every
  // other key, and writes "settings.json" even when nothing changed. The new
  // value is in force even when the write fails; the failure is reported.
  Result<AppSettings> setSettings(const Json& values);

  // The distinct image names the chapters use, sorted; fails with
  // StoreError::missingImage at the first chapter whose image name is
  // invalid or has no file.
  Result<std::vector<std::string>> validateImages(const std::vector<Chapter>& chapters) const;

  // Starts a new, empty document and returns it. The current folder moves
  // into the archive as "<seconds>-<UUID>" when the current document has
  // content, and is removed otherwise.
  Result<NoteDocument> newDocument();

  // True when a chapter has an image or a Markdown text that is not blank.
  static bool hasContent(const NoteDocument& document);

  // Export operations (markdown_export.cc). An export payload is the object
  // the page sends with an export command: "title", "fileBase", "chapters".

  // The payload's chapters, in order. Fails with StoreError::invalidExport
  // unless "title" is a text and "chapters" a list of chapter objects, each
  // with the texts "id", "html" and "md"; an optional key of another type
  // counts as absent.
  static Result<std::vector<Chapter>> exportChapters(const Json& payload);
  // The payload's "fileBase" when it is 1 to 100 ASCII letters, digits, "_"
  // or "-"; otherwise "pagelark".
  static std::string safeFileBase(const Json& payload);
  // The Markdown text of the payload's chapters; fails with
  // StoreError::invalidExport when they are malformed.
  static Result<std::string> markdown(const Json& payload);
  // The Markdown text of `chapters` under the payload's title.
  static std::string markdown(const Json& payload, const std::vector<Chapter>& chapters);
  // Writes the payload's chapters as a zip archive to `destination`: one
  // folder named by safeFileBase with "notes.md" and "images" holding each
  // image the chapters use, once. The archive is made with "/usr/bin/zip"
  // in a work folder and next to the destination, and only a complete
  // archive replaces the destination, in one step. Fails with
  // StoreError::invalidExport or StoreError::missingImage before anything is
  // written, FileError::writeUnknown when the zip tool fails, or the
  // system's error of a file operation.
  Status exportMarkdown(const Json& payload, const Path& destination) const;

 private:
  explicit AppStore(Path root);

  Path root_;
  Path current_;
  Path images_;
  Path archive_;
  Path docFile_;
  Path settingsFile_;
  std::set<std::string> pendingDeletes_;
  AppSettings settings_;
  NoteDocument document_;
};

}  // namespace pagelark
