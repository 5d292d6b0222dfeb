// The bridge commands that change the document, handle stored images and
// settings, hide the window and quit.

#include "app/document_commands.h"

#include <string_view>
#include <unordered_map>

#include "app/bridge.h"
#include "base/base64.h"
#include "base/outside_file.h"
#include "base/url.h"
#include "model/document_title.h"

namespace pagelark {
namespace {

// Argument `index` when it is text; nothing when it is missing or of
// another kind.
const std::string* textArgument(const Json& args, size_t index) {
  if (!args.is_array() || args.size() <= index || !args[index].is_string()) return nullptr;
  return &args[index].get_ref<const std::string&>();
}

}  // namespace

void DocumentCommands::registerWith(Dispatcher& dispatcher) {
  auto bind = [this](void (DocumentCommands::*method)(const Json&, const Reply&)) {
    return [this, method](const Json& args, const Reply& reply) { (this->*method)(args, reply); };
  };
  // A document that "archive:restore" put back into the archive is as
  // retired as one "doc:new" archived.
  archive_.onCurrentReplaced(lifetime_.guard([this](double created) { retired_.insert(created); }));
  dispatcher.add("init", bind(&DocumentCommands::init));
  dispatcher.add("doc:save", bind(&DocumentCommands::saveDocument));
  dispatcher.add("doc:saveChapters", bind(&DocumentCommands::saveChapters));
  dispatcher.add("doc:title", bind(&DocumentCommands::title));
  dispatcher.add("doc:new", bind(&DocumentCommands::newDocument));
  dispatcher.add("image:paste", bind(&DocumentCommands::pasteImage));
  dispatcher.add("image:delete", bind(&DocumentCommands::deleteImage));
  dispatcher.add("url:open", bind(&DocumentCommands::openURL));
  dispatcher.add("image:open", bind(&DocumentCommands::openImage));
  dispatcher.add("image:copy", bind(&DocumentCommands::copyImage));
  dispatcher.add("clipboard:paste", bind(&DocumentCommands::pasteClipboard));
  dispatcher.add("settings:set", bind(&DocumentCommands::setSettings));
  dispatcher.add("archive:open", bind(&DocumentCommands::openArchive));
  dispatcher.add("window:hide", bind(&DocumentCommands::hideWindow));
  dispatcher.add("app:quit", bind(&DocumentCommands::quit));
}

void DocumentCommands::init(const Json&, const Reply& reply) {
  Json result = Json::object();
  result["version"] = config_.version.empty() ? std::string(bridge::fallbackVersion) : config_.version;
  result["buildDate"] = nullptr;
  result["doc"] = documentToJson(store_.document());
  result["imageBase"] = AppStore::imageBase;
  result["screenshotDir"] = config_.screenshotDir.string();
  // Present only when the folder is not watched: the settings show why.
  if (!config_.screenshotDirRefusal.empty()) result["screenshotDirRefusal"] = config_.screenshotDirRefusal;
  result["settings"] = settingsToJson(store_.settings());
  reply.resolve(std::move(result));
  // The page listens once it has its document; what waited reaches it now.
  events_.pageReady();
}

// The title kept beside the current document; null when none was ever
// saved, so that the page can bring in a title it kept itself.
void DocumentCommands::title(const Json&, const Reply& reply) {
  std::optional<std::string> title = readDocumentTitle(store_.currentFolder());
  reply.resolve(title ? Json(*title) : Json(nullptr));
}

void DocumentCommands::saveDocument(const Json& args, const Reply& reply) {
  if (!args.is_array() || args.empty()) {
    reply.fail(makeError(StoreError::unreadableDocument));
    return;
  }
  Result<NoteDocument> document = documentFromJson(args[0]);
  if (!document) {
    reply.fail(document.error());
    return;
  }
  if (retired_.count(document->created) && document->created != store_.document().created) {
    reply.fail(makeError(StoreError::staleDocument));
    return;
  }
  keep(*document, args, reply);
}

// A save while typing in a long document: argument 1 is {created, order,
// chapters} with the ids of all chapters in their order and the records of
// only those that changed since the page's last save; every other chapter
// is taken from the document saved last. The page thus sends, and this
// parses, a few kilobytes instead of the whole document. The result is the
// same document "doc:save" would have been given, checked and written the
// same way. A document other than the one saved last (another created, an
// id it does not hold and the page does not send) fails with
// StoreError::staleDocument and writes nothing; the page then sends the
// whole document with "doc:save", which decides.
void DocumentCommands::saveChapters(const Json& args, const Reply& reply) {
  if (!args.is_array() || args.empty() || !args[0].is_object()) {
    reply.fail(makeError(StoreError::unreadableDocument));
    return;
  }
  const Json& change = args[0];
  auto order = change.find("order");
  auto chapters = change.find("chapters");
  if (order == change.end() || !order->is_array() || chapters == change.end() || !chapters->is_array()) {
    reply.fail(decodingError());
    return;
  }
  // The changed records are checked exactly as in a whole document.
  Result<NoteDocument> changed =
      documentFromJson(Json{{"created", change.value("created", Json())}, {"chapters", *chapters}});
  if (!changed) {
    reply.fail(changed.error());
    return;
  }
  const NoteDocument& saved = store_.document();
  if (changed->created != saved.created) {
    reply.fail(makeError(StoreError::staleDocument));
    return;
  }
  std::unordered_map<std::string_view, const Chapter*> byId;
  byId.reserve(saved.chapters.size() + changed->chapters.size());
  for (const Chapter& chapter : saved.chapters) byId[chapter.id] = &chapter;
  // A changed record replaces the saved chapter of its id.
  for (const Chapter& chapter : changed->chapters) byId[chapter.id] = &chapter;
  NoteDocument document;
  document.created = saved.created;
  document.chapters.reserve(order->size());
  for (const Json& id : *order) {
    if (!id.is_string()) {
      reply.fail(decodingError());
      return;
    }
    auto found = byId.find(id.get_ref<const std::string&>());
    if (found == byId.end()) {
      reply.fail(makeError(StoreError::staleDocument));
      return;
    }
    document.chapters.push_back(*found->second);
  }
  keep(document, args, reply);
}

void DocumentCommands::keep(const NoteDocument& document, const Json& args, const Reply& reply) {
  // Argument 2, when text, is the document's title; it is checked before
  // anything is written, and written only when it changed.
  const std::string* title = textArgument(args, 1);
  if (title && !isValidDocumentTitle(*title)) {
    reply.fail(decodingError());
    return;
  }
  if (Status saved = store_.saveDocument(document); !saved) {
    reply.fail(saved.error());
    return;
  }
  events_.documentSaved(document);
  originals_.trashSaved(document, store_, desktop_);
  if (title && readDocumentTitle(store_.currentFolder()) != *title) {
    if (Status written = writeDocumentTitle(store_.currentFolder(), *title); !written) {
      archive_.currentSaved();
      reply.fail(written.error());
      return;
    }
  }
  archive_.currentSaved();
  reply.resolve(true);
}

void DocumentCommands::newDocument(const Json&, const Reply& reply) {
  double previous = store_.document().created;
  // Screenshots announced but not yet in a saved document belong to the
  // document the page shows next: their images move along.
  std::vector<std::string> unsaved = events_.unsavedImages();
  Result<NoteDocument> document = store_.newDocument(std::set<std::string>(unsaved.begin(), unsaved.end()));
  // Even a failed new document may have moved the old one into the archive.
  archive_.archiveChanged();
  if (!document) {
    reply.fail(document.error());
    return;
  }
  retired_.insert(previous);
  reply.resolve(documentToJson(*document));
  events_.announceUnsaved();
}

// Stores pasted image bytes. The decode test may take seconds on a large
// picture, so it runs on a worker and the store only writes the checked
// bytes; answers {"image": name} or {"error": text}.
void DocumentCommands::importOnWorker(std::string bytes, std::string extension, const Reply& reply) {
  auto refuse = [reply] { reply.resolve(Json{{"error", makeError(StoreError::invalidImage).description()}}); };
  if (bytes.size() > files::maxImageBytes) return refuse();
  loop_.background<std::optional<image::CheckedImage>>(
      [bytes = std::move(bytes)]() mutable { return image::CheckedImage::check(std::move(bytes)); },
      lifetime_.guard([this, reply, refuse, extension](std::optional<image::CheckedImage> checked) {
        if (!checked) return refuse();
        Result<std::string> name = store_.importImage(*checked, extension);
        if (name) {
          reply.resolve(Json{{"image", *name}});
          texts_.imported(*name);
        } else {
          reply.resolve(Json{{"error", name.error().description()}});
        }
      }));
}

void DocumentCommands::pasteImage(const Json& args, const Reply& reply) {
  const std::string* text = textArgument(args, 0);
  std::optional<std::string> bytes = text ? base64::decode(*text) : std::nullopt;
  if (!bytes) {
    reply.fail(makeError(StoreError::invalidImage));
    return;
  }
  const std::string* ext = textArgument(args, 1);
  importOnWorker(std::move(*bytes), ext ? *ext : std::string("png"), reply);
}

void DocumentCommands::deleteImage(const Json& args, const Reply& reply) {
  if (const std::string* name = textArgument(args, 0)) store_.markDeleted(*name);
  reply.resolve(true);
}

void DocumentCommands::openURL(const Json& args, const Reply& reply) {
  const std::string* text = textArgument(args, 0);
  if (text && isWebURL(*text)) desktop_.openURL(*text);
  reply.resolve(true);
}

void DocumentCommands::openImage(const Json& args, const Reply& reply) {
  if (const std::string* name = textArgument(args, 0)) {
    // Only the stored image itself is opened, never what a link points at.
    std::optional<AppStore::Path> file = store_.imageURL(*name);
    if (file && files::openRegular(store_.imagesFolder(), *name)) desktop_.openFile(*file);
  }
  reply.resolve(true);
}

void DocumentCommands::copyImage(const Json& args, const Reply& reply) {
  const std::string* name = textArgument(args, 0);
  std::optional<AppStore::Path> file = name ? store_.imageURL(*name) : std::nullopt;
  if (!file) return reply.resolve(Json{{"ok", false}});
  // Read on a worker, without following a link, so that the clipboard gets
  // the stored image and nothing a link points at.
  loop_.background<Result<files::FileBytes>>(
      [folder = store_.imagesFolder(), name = *name]() {
        return files::readRegular(folder, name, files::maxImageBytes);
      },
      lifetime_.guard([this, reply, file = *file](Result<files::FileBytes> read) {
        if (!read) return reply.resolve(Json{{"ok", false}});
        desktop_.setClipboardImage(std::move(read->bytes), file,
                                   [reply](bool copied) { reply.resolve(Json{{"ok", copied}}); });
      }));
}

// The page asks when the web view handed it no image on a paste: the image
// on the system clipboard is stored like a pasted one. Answers
// {"image": name}, {"error": text} when the store refuses it, or null when
// the clipboard holds no image.
void DocumentCommands::pasteClipboard(const Json&, const Reply& reply) {
  desktop_.readClipboardImage(lifetime_.guard([this, reply](std::optional<std::string> png) {
    if (!png) return reply.resolve(nullptr);
    importOnWorker(std::move(*png), "png", reply);
  }));
}

void DocumentCommands::setSettings(const Json& args, const Reply& reply) {
  Json values = args.is_array() && !args.empty() && args[0].is_object() ? args[0] : Json::object();
  Result<AppSettings> settings = store_.setSettings(values);
  if (!settings) {
    reply.fail(settings.error());
    return;
  }
  reply.resolve(settingsToJson(*settings));
  // Switched on again: what was left unread meanwhile is read now.
  texts_.rebuildMissing();
}

void DocumentCommands::openArchive(const Json&, const Reply& reply) {
  desktop_.openFile(store_.archiveFolder());
  reply.resolve(true);
}

void DocumentCommands::hideWindow(const Json&, const Reply& reply) {
  desktop_.hideWindow();
  reply.resolve(true);
}

void DocumentCommands::quit(const Json&, const Reply& reply) {
  // Answered first, so that the page hears back if the reply can still reach
  // it before the application ends.
  reply.resolve(true);
  quit_();
}

}  // namespace pagelark
