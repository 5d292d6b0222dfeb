#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "base/files.h"
#include "model/document.h"
#include "ports/desktop.h"
#include "store/app_store.h"

namespace pagelark {

// The original screenshot files waiting to be moved to the Trash once a
// saved document contains the image imported from them. Main loop only.
class OriginalsTrash {
 public:
  struct PendingOriginal {
    std::filesystem::path original;
    // The file the imported bytes were read from, as it was then.
    files::FileIdentity identity;
  };

  // Remembers that image `imageName` was imported from `original`, which
  // was `identity` while its bytes were read. The caller decides whether
  // originals are to be trashed at all.
  void remember(const std::string& imageName, const std::filesystem::path& original,
                const files::FileIdentity& identity);
  // The same with the identity `original` has now; nothing is remembered
  // when it cannot be read.
  void remember(const std::string& imageName, const std::filesystem::path& original);

  // Trashes, through `desktop`, the remembered originals of the images
  // `document` uses, when the store holds the imported copy as a regular
  // file and the original is still the very file that was read, unchanged.
  void trashSaved(const NoteDocument& document, const AppStore& store, Desktop& desktop);

  const std::map<std::string, PendingOriginal>& pending() const { return pending_; }

 private:
  std::map<std::string, PendingOriginal> pending_;
};

}  // namespace pagelark
