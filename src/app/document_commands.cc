// The bridge commands about the current document.

#include "app/document_commands.h"

#include <string_view>
#include <utility>
#include <vector>

#include "app/bridge.h"
#include "model/document_title.h"

namespace pagelark {

void DocumentCommands::registerWith(Dispatcher& dispatcher) {
  // A document that "archive:restore" put back into the archive is as
  // retired as one "doc:new" archived.
  archive_.onCurrentReplaced(lifetime_.guard([this](double created) { retired_.insert(created); }));
  dispatcher.add("init", this, &DocumentCommands::init);
  dispatcher.add("doc:save", this, &DocumentCommands::saveDocument);
  dispatcher.add("doc:saveChapters", this, &DocumentCommands::saveChapters);
  dispatcher.add("doc:title", this, &DocumentCommands::title);
  dispatcher.add("doc:new", this, &DocumentCommands::newDocument);
}

void DocumentCommands::init(const Json&, const Reply& reply) {
  Json result = Json::object();
  result["version"] = config_.version.empty() ? std::string(bridge::fallbackVersion) : config_.version;
  // The answer's shape is part of the headless protocol, which names
  // "buildDate"; a Linux build records no date, so it is always null.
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
  keep(args, reply, [&] { return store_.saveDocument(std::move(*document)); });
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
  if (changed->created != store_.document().created) {
    reply.fail(makeError(StoreError::staleDocument));
    return;
  }
  std::vector<std::string_view> ids;
  ids.reserve(order->size());
  for (const Json& id : *order) {
    if (!id.is_string()) {
      reply.fail(decodingError());
      return;
    }
    ids.push_back(id.get_ref<const std::string&>());
  }
  keep(args, reply, [&] { return store_.saveChanges(ids, std::move(changed->chapters)); });
}

void DocumentCommands::keep(const Json& args, const Reply& reply, const std::function<Status()>& save) {
  // Argument 2, when text, is the document's title; it is checked before
  // anything is written, and written only when it changed.
  const std::string* title = bridge::textArgument(args, 1);
  if (title && !isValidDocumentTitle(*title)) {
    reply.fail(decodingError());
    return;
  }
  if (Status saved = save(); !saved) {
    reply.fail(saved.error());
    return;
  }
  const NoteDocument& document = store_.document();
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

}  // namespace pagelark
