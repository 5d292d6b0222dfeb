#include "app/archive_commands.h"

#include <algorithm>
#include <set>

#include "app/archive_library.h"
#include "app/bridge.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/texts.h"
#include "model/document_title.h"
#include "search/document_corpus.h"
#include "search/search_index.h"
#include "search/search_json.h"

namespace pagelark {
namespace {

// Argument `index` when it is text.
// The archive entry named by the first argument; nothing when the argument
// is missing, not text or not an entry's name as the store makes it.
std::optional<std::string> entryArgument(const Json& args) {
  const std::string* id = bridge::textArgument(args, 0);
  if (!id || !search::isArchiveEntryName(*id)) return std::nullopt;
  return *id;
}

Error invalidSearch() {
  return Error(ErrorDomain::file, static_cast<int>(FileError::unsupported), std::string(texts::invalidSearch));
}

// The index lives in this machine's folder. Earlier versions kept it in the
// data folder, which a sync engine would carry to other machines (and
// corrupt, with its journal files): that copy goes, and the index is built
// anew where it belongs.
files::Path indexFileIn(const files::Path& machineFolder, const files::Path& dataRoot) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    (void)files::removeFile(dataRoot / (std::string(search::SearchIndex::kFileName) + suffix));
  }
  (void)files::createDirectories(machineFolder);
  return machineFolder / search::SearchIndex::kFileName;
}

}  // namespace

ArchiveCommands::ArchiveCommands(EventLoop& loop, Desktop& desktop, AppStore& store, PageEvents& events,
                                 const files::Path& machineFolder)
    : loop_(loop), desktop_(desktop), store_(store), events_(events) {
  search_ = std::make_unique<search::SearchService>(
      store_.root(), indexFileIn(machineFolder, store_.root()), loop_.workers(),
      [poster = loop_.poster()](search::SearchService::Task task) { poster->post(std::move(task)); });
}

ArchiveCommands::~ArchiveCommands() {
  if (pendingIndex_) loop_.cancel(*pendingIndex_);
}

void ArchiveCommands::registerWith(Dispatcher& dispatcher) {
  dispatcher.add("archive:list", this, &ArchiveCommands::list);
  dispatcher.add("archive:get", this, &ArchiveCommands::get);
  dispatcher.add("archive:restore", this, &ArchiveCommands::restore);
  dispatcher.add("archive:delete", this, &ArchiveCommands::remove);
  dispatcher.add("search:query", this, &ArchiveCommands::query);
}

void ArchiveCommands::currentSaved() {
  if (pendingIndex_) loop_.cancel(*pendingIndex_);
  pendingIndex_ = loop_.postDelayed(kIndexDelay, lifetime_.guard([this] {
    pendingIndex_.reset();
    search_->documentChanged(std::string(search::kCurrentDocumentId));
  }));
}

void ArchiveCommands::indexCurrentNow() {
  if (!pendingIndex_) return;
  loop_.cancel(*pendingIndex_);
  pendingIndex_.reset();
  search_->documentChanged(std::string(search::kCurrentDocumentId));
}

void ArchiveCommands::archiveChanged() {
  indexCurrentNow();
  search_->synchronize();
}

void ArchiveCommands::changedElsewhere() {
  archiveChanged();
  events_.emit("archive:changed", Json::object());
}

void ArchiveCommands::currentReplacedElsewhere(double previous) {
  if (currentReplaced_) currentReplaced_(previous);
  changedElsewhere();
}

// Listing and reading archived documents only reads files, so it runs on a
// worker: an archive of hundreds of documents never stalls the window.
void ArchiveCommands::list(const Json&, const Reply& reply) {
  loop_.background<std::vector<archive_library::Entry>>(
      [root = store_.root()] { return archive_library::list(root, nowSeconds()); },
      lifetime_.guard([reply](std::vector<archive_library::Entry> entries) {
        Json out = Json::array();
        for (const archive_library::Entry& entry : entries) out.push_back(archive_library::toJson(entry));
        reply.resolve(std::move(out));
      }));
}

void ArchiveCommands::get(const Json& args, const Reply& reply) {
  std::optional<std::string> id = entryArgument(args);
  if (!id) return reply.fail(archive_library::unknownEntry());
  loop_.background<Result<archive_library::Document>>(
      [root = store_.root(), id = *id] { return archive_library::read(root, id); },
      lifetime_.guard([reply, id = *id](Result<archive_library::Document> document) {
        if (!document) return reply.fail(document.error());
        reply.resolve(archive_library::toJson(id, *document));
      }));
}

// An archived document read on a worker, with its bridge form made there
// too: a large document takes seconds to decode and to convert.
struct ArchiveCommands::ReadEntry {
  Result<archive_library::Document> read;
  Json json;
};

// The entry's document is read on a worker; back on the main loop the
// current document goes into the archive (see AppStore::restoreArchived)
// and the page then shows the returned document.
void ArchiveCommands::restore(const Json& args, const Reply& reply) {
  std::optional<std::string> id = entryArgument(args);
  if (!id) return reply.fail(archive_library::unknownEntry());
  loop_.background<std::shared_ptr<ReadEntry>>(
      [root = store_.root(), id = *id] {
        auto entry = std::make_shared<ReadEntry>(ReadEntry{archive_library::read(root, id), Json()});
        if (entry->read)
          entry->json = Json{{"doc", documentToJson(entry->read->document)}, {"title", entry->read->title}};
        return entry;
      },
      lifetime_.guard([this, reply, id = *id](std::shared_ptr<ReadEntry> entry) { finishRestore(id, *entry, reply); }));
}

void ArchiveCommands::finishRestore(const std::string& id, ReadEntry& entry, const Reply& reply) {
  if (!entry.read) {
    if (entry.read.error() == fileError(FileError::noSuchFile)) return reply.fail(archive_library::unknownEntry());
    return reply.fail(entry.read.error());
  }
  double replaced = store_.document().created;
  // Screenshots announced but not yet in a saved document belong to the
  // document the page shows next, as with "doc:new". They are taken now,
  // not when the call came: more may have come meanwhile.
  std::vector<std::string> unsaved = events_.unsavedImages();
  Status restored = store_.restoreArchived(id, std::move(entry.read->document),
                                           std::set<std::string>(unsaved.begin(), unsaved.end()));
  if (!restored) {
    // The entry went meanwhile (deleted, or restored by an earlier call).
    if (restored.error() == fileError(FileError::noSuchFile)) return reply.fail(archive_library::unknownEntry());
    return reply.fail(restored.error());
  }
  if (currentReplaced_) currentReplaced_(replaced);
  archiveChanged();
  reply.resolve(std::move(entry.json));
  events_.announceUnsaved();
}

// The page has asked the user; the entry's whole folder goes to the Trash,
// where it can still be brought back from.
void ArchiveCommands::remove(const Json& args, const Reply& reply) {
  std::optional<std::string> id = entryArgument(args);
  std::optional<files::Path> folder = id ? search::documentFolder(store_.root(), *id) : std::nullopt;
  std::error_code ec;
  if (!folder || !std::filesystem::is_directory(std::filesystem::symlink_status(*folder, ec))) {
    return reply.fail(archive_library::unknownEntry());
  }
  if (Status trashed = desktop_.trash(*folder); !trashed) return reply.fail(trashed.error());
  indexCurrentNow();
  search_->documentChanged(*id);
  reply.resolve(true);
}

// [search text, most hits (optional)]. The text must be text of a sensible
// length; the index itself makes any text a safe query.
void ArchiveCommands::query(const Json& args, const Reply& reply) {
  const std::string* text = bridge::textArgument(args, 0);
  if (!text || text->size() > kMaxSearchBytes) return reply.fail(invalidSearch());
  size_t limit = kDefaultHits;
  if (args.size() > 1 && args[1].is_number_integer()) {
    limit = static_cast<size_t>(std::clamp<std::int64_t>(args[1].get<std::int64_t>(), 1, kMaxHits));
  }
  indexCurrentNow();
  search_->query(*text, limit, lifetime_.guard([reply](std::vector<search::SearchHit> hits) {
    reply.resolve(search::hitsToJson(hits));
  }));
}

}  // namespace pagelark
