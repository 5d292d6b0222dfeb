#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/executor.h"
#include "base/files.h"
#include "base/lifetime.h"
#include "base/serial_queue.h"
#include "search/search_types.h"

namespace pagelark::search {

class SearchIndex;

// The full-text search of a data folder. Requests are queued and handled
// in order, one at a time, on the workers (a SerialQueue), so the index's
// one SQLite connection is used by one thread at a time, though not always
// the same one; results come back through `postToOwner`, which must run the
// task it is given on the owner's thread (the main loop). Nothing here ever
// reports an error: an index that fails is deleted and rebuilt from the
// files, and a search that still cannot be answered gives no hits.
//
// The requests read the documents' files themselves (they are replaced
// atomically, so they see a whole old or a whole new file), so telling the
// service about a change costs the owner nothing but a queue entry.
class SearchService {
 public:
  using Task = std::function<void()>;
  using PostToOwner = std::function<void(Task)>;
  using HitsCallback = std::function<void(std::vector<SearchHit>)>;

  // Queues the first request, which opens the index file `indexFile` and
  // brings it in step with the documents in `dataRoot` (a full rebuild when
  // the file is new, damaged or of another version; else only what
  // changed). The requests run through `workers`. `postToOwner` is called
  // from the workers and must stay callable for the life of the service; a
  // main loop's shared poster is the usual one.
  SearchService(files::Path dataRoot, files::Path indexFile, Executor workers, PostToOwner postToOwner);
  // Drops every request still queued, waits for the one being handled (a
  // rebuild breaks off early) and closes the index: no callback runs after
  // this, not even one already posted to the owner.
  ~SearchService();
  SearchService(const SearchService&) = delete;
  SearchService& operator=(const SearchService&) = delete;

  // The document `id` ("current" or an archive entry's name) was saved,
  // made, moved or deleted: its rows are replaced by what its folder holds
  // now, or removed when it holds no readable document. A request for the
  // same document that is still queued already covers this one, since the
  // folder is read only when the request is handled.
  void documentChanged(std::string id);

  // Compares the index with every document in the data folder and indexes
  // what changed since (for changes made outside the program, or several
  // documents at once).
  void synchronize();

  // Searches for what the user typed; `done` receives at most `limit` hits,
  // best first, on the owner's thread.
  void query(std::string searchText, size_t limit, HitsCallback done);

  // Calls `done` on the owner's thread once every request queued before it
  // has been handled.
  void whenIdle(Task done);

 private:
  struct Job {
    enum class Kind { synchronize, documentChanged, query, idle };
    Job() = default;
    explicit Job(Kind kind, std::string text = {}) : kind(kind), text(std::move(text)) {}

    Kind kind = Kind::idle;
    std::string text;  // the document id or the search text
    size_t limit = 0;
    HitsCallback hits;
    Task idle;
  };

  void enqueue(Job job);
  void handleNext();
  void handle(Job& job);
  void synchronizeNow();
  void rebuild();
  void refreshDocument(const std::string& id);
  std::vector<SearchHit> search(const std::string& text, size_t limit);

  const files::Path dataRoot_;
  const files::Path indexFile_;
  const PostToOwner post_;
  std::unique_ptr<SearchIndex> index_;  // the requests' alone

  std::mutex mutex_;
  std::deque<Job> jobs_;
  std::atomic<bool> stop_{false};  // read by long jobs to end early
  // One turn of the queue per job in jobs_; declared after what the turns
  // use, and closed first by the destructor.
  SerialQueue queue_;
  Lifetime lifetime_;  // last: posted tasks check it on the owner's thread
};

}  // namespace pagelark::search
