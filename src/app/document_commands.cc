// The bridge commands that change the document, handle stored images and
// settings, hide the window and quit.

#include <sys/stat.h>

#include "app/native_app.h"
#include "base/base64.h"
#include "base/url.h"

namespace pagelark {
namespace {

// Argument `index` when it is text; nothing when it is missing or of
// another kind.
const std::string* textArgument(const Json& args, size_t index) {
  if (!args.is_array() || args.size() <= index || !args[index].is_string()) return nullptr;
  return &args[index].get_ref<const std::string&>();
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

void NativeApp::rememberOriginal(const std::string& imageName, const std::filesystem::path& original) {
  struct stat st {};
  if (::lstat(original.c_str(), &st) != 0) return;
  pendingTrash_[imageName] = PendingOriginal{original, static_cast<std::int64_t>(st.st_size), st.st_mtim};
}

void NativeApp::saveDocument(const Json& args, const Reply& reply) {
  if (!args.is_array() || args.empty()) {
    reply.fail(makeError(StoreError::unreadableDocument));
    return;
  }
  Result<NoteDocument> document = documentFromJson(args[0]);
  if (!document) {
    reply.fail(document.error());
    return;
  }
  if (Status saved = store_->saveDocument(*document); !saved) {
    reply.fail(saved.error());
    return;
  }
  trashSavedOriginals(*document);
  reply.resolve(true);
}

void NativeApp::trashSavedOriginals(const NoteDocument& document) {
  for (const Chapter& chapter : document.chapters) {
    if (!chapter.image) continue;
    auto entry = pendingTrash_.find(*chapter.image);
    if (entry == pendingTrash_.end()) continue;
    PendingOriginal pending = std::move(entry->second);
    pendingTrash_.erase(entry);
    // Only the very file that was imported goes: an original that was
    // edited, replaced or removed since then is left alone.
    struct stat st {};
    if (::lstat(pending.original.c_str(), &st) != 0) continue;
    if (static_cast<std::int64_t>(st.st_size) != pending.size) continue;
    if (!sameTime(st.st_mtim, pending.modified)) continue;
    (void)desktop_.trash(pending.original);
  }
}

void NativeApp::newDocument(const Json&, const Reply& reply) {
  Result<NoteDocument> document = store_->newDocument();
  if (!document) {
    reply.fail(document.error());
    return;
  }
  reply.resolve(documentToJson(*document));
}

void NativeApp::pasteImage(const Json& args, const Reply& reply) {
  const std::string* text = textArgument(args, 0);
  std::optional<std::string> bytes = text ? base64::decode(*text) : std::nullopt;
  if (!bytes) {
    reply.fail(makeError(StoreError::invalidImage));
    return;
  }
  const std::string* ext = textArgument(args, 1);
  Result<std::string> name = store_->importImage(*bytes, ext ? *ext : std::string("png"));
  if (name) {
    reply.resolve(Json{{"image", *name}});
  } else {
    reply.resolve(Json{{"error", name.error().description()}});
  }
}

void NativeApp::deleteImage(const Json& args, const Reply& reply) {
  if (const std::string* name = textArgument(args, 0)) store_->markDeleted(*name);
  reply.resolve(true);
}

void NativeApp::openURL(const Json& args, const Reply& reply) {
  const std::string* text = textArgument(args, 0);
  if (text && isWebURL(*text)) desktop_.openURL(*text);
  reply.resolve(true);
}

void NativeApp::openImage(const Json& args, const Reply& reply) {
  if (const std::string* name = textArgument(args, 0)) {
    if (std::optional<AppStore::Path> file = store_->imageURL(*name)) desktop_.openFile(*file);
  }
  reply.resolve(true);
}

void NativeApp::copyImage(const Json& args, const Reply& reply) {
  bool copied = false;
  if (const std::string* name = textArgument(args, 0)) {
    if (std::optional<AppStore::Path> file = store_->imageURL(*name)) {
      copied = desktop_.setClipboardImage(*file);
    }
  }
  reply.resolve(Json{{"ok", copied}});
}

void NativeApp::setSettings(const Json& args, const Reply& reply) {
  Json values = args.is_array() && !args.empty() && args[0].is_object() ? args[0] : Json::object();
  Result<AppSettings> settings = store_->setSettings(values);
  if (!settings) {
    reply.fail(settings.error());
    return;
  }
  reply.resolve(settingsToJson(*settings));
}

void NativeApp::openArchive(const Json&, const Reply& reply) {
  desktop_.openFile(store_->archiveFolder());
  reply.resolve(true);
}

void NativeApp::hideWindow(const Json&, const Reply& reply) {
  desktop_.hideWindow();
  reply.resolve(true);
}

void NativeApp::quit(const Json&, const Reply& reply) {
  // Answered first, so that the page hears back if the reply can still reach
  // it before the application ends.
  reply.resolve(true);
  desktop_.quit();
}

}  // namespace pagelark
