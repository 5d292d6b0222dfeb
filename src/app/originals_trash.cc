#include "app/originals_trash.h"

namespace pagelark {

void OriginalsTrash::remember(const std::string& imageName, const std::filesystem::path& original,
                              const files::FileIdentity& identity) {
  pending_[imageName] = PendingOriginal{original, identity};
}

void OriginalsTrash::remember(const std::string& imageName, const std::filesystem::path& original) {
  if (std::optional<files::FileIdentity> identity = files::identityOf(original)) {
    remember(imageName, original, *identity);
  }
}

void OriginalsTrash::trashSaved(const NoteDocument& document, const AppStore& store, Desktop& desktop) {
  if (pending_.empty()) return;
  for (const Chapter& chapter : document.chapters) {
    if (!chapter.image) continue;
    auto entry = pending_.find(*chapter.image);
    if (entry == pending_.end()) continue;
    PendingOriginal pending = std::move(entry->second);
    pending_.erase(entry);
    // Without its copy in the store the original is the only one left.
    std::optional<AppStore::Path> copy = store.imageFile(*chapter.image);
    if (!copy || !files::identityOf(*copy)) continue;
    // Only the very file that was imported goes: an original that was
    // edited, replaced or removed since then is left alone.
    std::optional<files::FileIdentity> now = files::identityOf(pending.original);
    if (!now || !(*now == pending.identity)) continue;
    (void)desktop.trash(pending.original);
  }
}

}  // namespace pagelark
