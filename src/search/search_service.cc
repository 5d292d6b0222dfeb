#include "search/search_service.h"

#include <libxml/parser.h>

#include <algorithm>
#include <map>

#include "search/document_corpus.h"
#include "search/search_index.h"

namespace pagelark::search {

SearchService::SearchService(files::Path dataRoot, files::Path indexFile, Executor workers, PostToOwner postToOwner)
    : dataRoot_(std::move(dataRoot)),
      indexFile_(std::move(indexFile)),
      post_(std::move(postToOwner)),
      queue_(std::move(workers)) {
  // The requests parse chapter HTML; libxml2 must be set up once, before
  // any thread uses it.
  xmlInitParser();
  enqueue(Job(Job::Kind::synchronize));
}

SearchService::~SearchService() {
  stop_ = true;
  queue_.close();
  // No request runs any more: the connection is closed here, on the
  // owner's thread (SQLite's multi-thread mode lets a connection change
  // threads between uses), and the queued requests' callbacks go here too.
  index_.reset();
  jobs_.clear();
}

void SearchService::documentChanged(std::string id) { enqueue(Job(Job::Kind::documentChanged, std::move(id))); }

void SearchService::synchronize() { enqueue(Job(Job::Kind::synchronize)); }

void SearchService::query(std::string searchText, size_t limit, HitsCallback done) {
  Job job(Job::Kind::query, std::move(searchText));
  job.limit = limit;
  job.hits = std::move(done);
  enqueue(std::move(job));
}

void SearchService::whenIdle(Task done) {
  Job job(Job::Kind::idle);
  job.idle = std::move(done);
  enqueue(std::move(job));
}

void SearchService::enqueue(Job job) {
  {
    std::lock_guard lock(mutex_);
    // Saves come in bursts; only the latest state of a document matters,
    // and a queued full comparison already covers every document.
    auto same = [&](const Job& queued) {
      return queued.kind == job.kind && (job.kind == Job::Kind::synchronize ||
                                         (job.kind == Job::Kind::documentChanged && queued.text == job.text));
    };
    bool covered = job.kind == Job::Kind::documentChanged &&
                   std::any_of(jobs_.begin(), jobs_.end(),
                               [](const Job& queued) { return queued.kind == Job::Kind::synchronize; });
    if (covered) return;
    auto it = std::find_if(jobs_.begin(), jobs_.end(), same);
    if (it != jobs_.end()) {
      // Kept in its place: whatever was queued after it may rely on it.
      return;
    }
    jobs_.push_back(std::move(job));
  }
  queue_.post([this] { handleNext(); });
}

void SearchService::handleNext() {
  Job job;
  {
    std::lock_guard lock(mutex_);
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  if (!index_) index_ = SearchIndex::open(indexFile_);
  handle(job);
}

void SearchService::handle(Job& job) {
  switch (job.kind) {
    case Job::Kind::synchronize:
      synchronizeNow();
      break;
    case Job::Kind::documentChanged:
      refreshDocument(job.text);
      break;
    case Job::Kind::query: {
      std::vector<SearchHit> hits = search(job.text, job.limit);
      post_(lifetime_.guard([done = std::move(job.hits), hits = std::move(hits)]() mutable { done(std::move(hits)); }));
      break;
    }
    case Job::Kind::idle:
      post_(lifetime_.guard(std::move(job.idle)));
      break;
  }
}

void SearchService::rebuild() {
  std::vector<IndexedDocument> documents;
  for (const std::string& id : listDocumentIds(dataRoot_)) {
    if (stop_) return;
    if (std::optional<IndexedDocument> document = loadIndexedDocument(dataRoot_, id)) {
      documents.push_back(std::move(*document));
    }
  }
  if (stop_) return;
  if (index_->replaceAll(documents)) return;
  // A file that cannot take the rows is made anew; should that fail too,
  // the search stays empty until the next change.
  index_->reset();
  (void)index_->replaceAll(documents);
}

void SearchService::synchronizeNow() {
  if (index_->isEmptyAfterReset()) {
    rebuild();
    return;
  }
  Result<std::map<std::string, std::string>> indexed = index_->stamps();
  if (!indexed) {
    index_->reset();
    rebuild();
    return;
  }
  std::vector<std::string> onDisk = listDocumentIds(dataRoot_);
  for (const std::string& id : onDisk) {
    if (stop_) return;
    auto it = indexed->find(id);
    std::optional<files::Path> folder = documentFolder(dataRoot_, id);
    if (it == indexed->end() || it->second != documentStamp(*folder)) refreshDocument(id);
    if (it != indexed->end()) indexed->erase(it);
  }
  // What is left is in the index but no longer on disk.
  for (const auto& [id, stamp] : *indexed) {
    if (!index_->removeDocument(id)) {
      index_->reset();
      rebuild();
      return;
    }
  }
}

void SearchService::refreshDocument(const std::string& id) {
  if (!documentFolder(dataRoot_, id)) return;
  std::optional<IndexedDocument> document = loadIndexedDocument(dataRoot_, id);
  Status stored = document ? index_->replaceDocument(*document) : index_->removeDocument(id);
  if (!stored) {
    index_->reset();
    rebuild();
  }
}

std::vector<SearchHit> SearchService::search(const std::string& text, size_t limit) {
  Result<std::vector<SearchHit>> hits = index_->query(text, limit);
  if (hits) return std::move(hits).value();
  // A failing search means a damaged file: start again from the documents.
  index_->reset();
  rebuild();
  hits = index_->query(text, limit);
  return hits ? std::move(hits).value() : std::vector<SearchHit>();
}

}  // namespace pagelark::search
