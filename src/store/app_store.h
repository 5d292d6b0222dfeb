#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/json.h"
#include "image/image_decode.h"
#include "model/document.h"
#include "model/document_encoder.h"
#include "ocr/recognized_text.h"
#include "store/image_folder.h"

namespace pagelark {

// The one owner of the data folder: the current document with its images,
// the archive of earlier documents and the settings. It is used from the
// main loop only and takes no locks: work on other threads gets what it
// needs read out beforehand (an ImageFolder, copied chapters), never the
// store itself.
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
    // Whether this process keeps the root to itself while the store lives.
    // The apps ask for it: two processes on one store would overwrite each
    // other's document and sweep away each other's half-written files.
    bool exclusive = false;
  };

  // Opens the store, importing the legacy folder first when the root does
  // not exist yet, and removes the temporary files of writes that a crash
  // interrupted. Fails with the system's error of a folder operation or
  // with StoreError::unreadableDocument; an unreadable "doc.json" is left
  // exactly as it was. With `exclusive`, fails with StoreError::storeInUse
  // while another process holds the root (an advisory lock on the folder,
  // which a file system without locks grants without holding).
  static Result<std::shared_ptr<AppStore>> open(const Options& options);
  ~AppStore();
  AppStore(const AppStore&) = delete;
  AppStore& operator=(const AppStore&) = delete;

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
  // nothing when `name` is not a valid image name (see ImageFolder::find).
  // Never touches the disk.
  std::optional<Path> imageFile(std::string_view name) const;
  // The images folder as a value that workers may keep and use.
  ImageFolder imageFolder() const { return ImageFolder(images_); }

  // Stores new image bytes under a new name "shot-" + UUID + "." + the
  // extension and returns the name. The extension is lower-cased, "jpeg"
  // becomes "jpg", and only "png" and "jpg" are accepted; the bytes must
  // decode as a PNG or JPEG image (whatever the extension says) and are
  // stored unchanged. Fails with StoreError::invalidImage, or with the
  // system's error of the write. The document is not changed.
  Result<std::string> importImage(std::string_view bytes, std::string_view ext);
  // The same for bytes whose decode test already passed (on a worker), so
  // the main loop only writes them.
  Result<std::string> importImage(const image::CheckedImage& image, std::string_view ext);

  // Writes `document` to "doc.json" and makes it the current document, then
  // removes the images whose deletion was noted and that the saved document
  // no longer uses (as picture or as the original of an edit), each with its recognised text. A failed write changes
  // nothing, so noted deletions wait for the next successful save.
  Status saveDocument(NoteDocument document);
  // Saves, as saveDocument does, the document whose chapters have the ids
  // `order` in that order: a chapter in `changed` replaces the current
  // document's chapter of its id, every other one is kept as it is. This is
  // what a save while typing sends, and it costs what changed, not the
  // whole document. Fails with StoreError::staleDocument, writing nothing,
  // when an id is in neither; a failed write keeps the current document.
  Status saveChanges(std::span<const std::string_view> order, std::vector<Chapter> changed);

  // The recognised text of the image `name`, kept in the "ocr" folder of
  // the current document so that it moves with it into the archive. Fails
  // with StoreError::missingImage when `name` is not a valid image name or
  // its image is gone (a late result for a deleted image is not kept), else
  // with the error of the write.
  Status saveRecognizedText(std::string_view name, const ocr::RecognizedText& text);
  // The stored text of the image `name`; a missing file gives ENOENT, a
  // damaged one the sidecar's error, an invalid name missingImage.
  Result<ocr::RecognizedText> recognizedText(std::string_view name) const;
  // The images of the current document that exist but have no stored text,
  // in document order without duplicates.
  std::vector<std::string> imagesWithoutText() const;
  // Remembers that recognising the text of image `name` ran out of time,
  // beside where its text would be: such a picture (tens of megapixels of
  // noise) takes minutes and gigabytes each time, so imagesWithoutText
  // leaves it out from then on.
  Status noteRecognitionTimedOut(std::string_view name);

  // Notes the image for removal at the next successful save that does not
  // use it. Names that are not image names are ignored.
  void markDeleted(std::string_view name);

  // Takes "trashOriginals", "accessibilityLookup" and "recognizeText" from
  // `values` when each is a boolean and "speechLanguage" when it is a known
  // language code; "speechTool": null
  // forgets the chosen tool (a path is only taken from setSpeechTool, which
  // the native file chooser feeds, so that the page cannot name a program).
  // Ignores every other key and writes "settings.json" even when nothing
  // changed. The new value is in force even when the write fails; the
  // failure is reported.
  Result<AppSettings> setSettings(const Json& values);
  // Replaces the chosen screenshot folders (empty: the desktop's own) and
  // writes "settings.json"; in force even when the write fails.
  Result<AppSettings> setScreenshotFolders(std::vector<std::string> folders);

  // Makes `tool` the chosen speech tool and writes "settings.json", like
  // setSettings. `tool` must be absolute.
  Result<AppSettings> setSpeechTool(const std::filesystem::path& tool);

  // The distinct image names the chapters use, sorted; fails with
  // StoreError::missingImage at the first chapter whose image name is
  // invalid or has no file.
  Result<std::vector<std::string>> validateImages(const std::vector<Chapter>& chapters) const;

  // Starts a new, empty document and returns it. The current folder moves
  // into the archive as "<seconds>-<UUID>" when the current document has
  // content, and is removed otherwise. The images named in `carry` (stored
  // but in no saved document yet) are in the new images folder as well; an
  // archive entry keeps its copy too.
  Result<NoteDocument> newDocument(const std::set<std::string>& carry = {});

  // Makes the archive entry called `entry` the current document again and
  // returns its document. The current folder first goes into the archive as
  // a new entry when its document has content, and is removed otherwise, so
  // nothing is lost. `entry` must be one plain folder name inside the
  // archive (no link) holding a readable "doc.json"; otherwise this fails
  // with the no-such-file error or StoreError::unreadableDocument and
  // changes nothing. When the entry cannot be moved into place, the old
  // current folder is put back and the move's error is reported.
  // The images named in `carry` move along into the restored document's
  // images folder, as with newDocument.
  Result<NoteDocument> restoreArchived(std::string_view entry, const std::set<std::string>& carry = {});
  // The same with the entry's document read beforehand (on a worker: a
  // large document takes seconds to read), so that only the folders move
  // here; the restored document is document() afterwards.
  Status restoreArchived(std::string_view entry, NoteDocument read, const std::set<std::string>& carry);

  // True when a chapter of the saved current document shows the image
  // `name` or keeps it as the original of an edit.
  bool usesImage(std::string_view name) const;

  // True when a chapter has an image or a Markdown text that is not blank.
  static bool hasContent(const NoteDocument& document);

  // The data folder may be shared with other machines by a file-sync
  // engine, which replaces "current/doc.json" with the other machine's
  // version and leaves conflict copies beside it. The store never writes
  // over a version it did not write or read itself: see foreignCurrent,
  // and the operations that replace "doc.json" (saveDocument, newDocument,
  // restoreArchived), which first put such a version into the archive.

  // A "doc.json" that another program put in place of the one this store
  // wrote or read last.
  struct ForeignDocument {
    NoteDocument document;
    files::FileIdentity identity;
    // Every image it names is in the images folder (a sync engine may bring
    // them after the document).
    bool complete = false;
  };
  // The foreign version of the current document; nothing while "doc.json"
  // is the file this store knows, cannot be read whole or holds the current
  // document anyway (which the store then takes as its own file).
  std::optional<ForeignDocument> foreignCurrent();
  // Makes `foreign` the current document, as if the store had read it.
  void adoptForeign(const ForeignDocument& foreign);
  // Puts every conflict copy of "doc.json" that a sync engine left in the
  // current folder ("doc.sync-conflict-….json", "doc (conflicted copy ….json")
  // into the archive as a document of its own, and answers the new entries'
  // names. A copy that does not decode is left where it is.
  std::vector<std::string> archiveConflictCopies();
  // Called with the archive entry's name whenever the store put a foreign
  // version of the current document into the archive.
  void onForeignArchived(std::function<void(const std::string& entry)> archived) {
    foreignArchived_ = std::move(archived);
  }

 private:
  explicit AppStore(Path root);
  // When "doc.json" is a foreign version that differs from the current
  // document, puts it into the archive and writes the current document in
  // its place (see ForeignDocument).
  Status keepForeignAside();
  // A new archive entry holding `document` with copies of the images it
  // names that the current images folder holds; answers its name. Named
  // `entry` when given, and then left as it is when it exists already.
  // `title` is the entry's title.
  Result<std::string> archiveCopy(const NoteDocument& document, std::string_view title,
                                  std::optional<std::string> entry = std::nullopt);
  // Writes `document` to "doc.json", and on success makes it the current
  // document and removes the noted deletions it no longer uses; after a
  // failure `document` is as it was.
  Status replaceDocument(NoteDocument&& document);
  // Remembers "doc.json" as the file this store wrote or read.
  void noteDocFile() { docFileIdentity_ = files::identityOf(docFile_); }
  // Writes the settings in force to "settings.json" and answers them.
  Result<AppSettings> writeSettings();

  // The folder of archive entry `entry` when it is one plain folder name of
  // a real folder (no link) inside the archive.
  std::optional<Path> archivedFolder(std::string_view entry) const;
  // Drops a link in the place of the current document's "images" or "ocr"
  // folder (see files::dropLink).
  void dropLinkedFolders();
  // Removes the scratch files a kill left in the archive entries' "ocr"
  // folders.
  void sweepArchivedTexts();

  // Images of the current folder that must outlive it: each gets a second
  // name (a hard link) in the data folder before the current folder goes,
  // and takes its place in the next current folder after. Links left by a
  // crash are swept at the next start like any temporary file.
  class CarriedImages {
   public:
    CarriedImages(const AppStore& store, const std::set<std::string>& names);
    ~CarriedImages();  // drops whatever was not placed
    CarriedImages(const CarriedImages&) = delete;
    CarriedImages& operator=(const CarriedImages&) = delete;
    // Into the current images folder, which must exist.
    void place();

   private:
    std::vector<std::pair<Path, Path>> links_;  // (second name, name in images/)
  };

  Path root_;
  Path current_;
  Path images_;
  Path archive_;
  Path docFile_;
  Path settingsFile_;
  int rootLock_ = -1;
  std::optional<files::FileIdentity> docFileIdentity_;
  std::function<void(const std::string&)> foreignArchived_;
  std::set<std::string> pendingDeletes_;
  AppSettings settings_;
  NoteDocument document_;
  DocumentEncoder encoder_;
};

}  // namespace pagelark
