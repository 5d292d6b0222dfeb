#include "search/search_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "search/match_expression.h"

namespace pagelark::search {
namespace {

// Tells our index files apart from other SQLite files: "PGLK".
constexpr int kApplicationId = 0x50474C4B;

// The markers around matched words in snippets and highlights. Indexed text
// never holds control characters (cleanText), so they cannot be forged.
constexpr char kMatchStart = '\x01';
constexpr char kMatchEnd = '\x02';

// The chapters live in a plain table; the full-text table indexes it as
// external content and is kept in step by triggers. Deleting a document's
// rows then finds them through an ordinary index.
constexpr const char* kSchema = R"sql(
CREATE TABLE documents(
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  created REAL NOT NULL,
  stamp TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE chapters(
  rowid INTEGER PRIMARY KEY,
  document TEXT NOT NULL,
  position INTEGER NOT NULL,
  chapter TEXT NOT NULL,
  digest INTEGER NOT NULL,
  text TEXT NOT NULL,
  page_title TEXT NOT NULL,
  url TEXT NOT NULL,
  screenshot_text TEXT NOT NULL
);
CREATE INDEX chapters_by_document ON chapters(document);
CREATE VIRTUAL TABLE chapter_search USING fts5(
  text, page_title, url, screenshot_text,
  content='chapters', content_rowid='rowid',
  tokenize='unicode61 remove_diacritics 2',
  prefix='2 3'
);
CREATE TRIGGER chapters_ai AFTER INSERT ON chapters BEGIN
  INSERT INTO chapter_search(rowid, text, page_title, url, screenshot_text)
    VALUES (new.rowid, new.text, new.page_title, new.url, new.screenshot_text);
END;
CREATE TRIGGER chapters_ad AFTER DELETE ON chapters BEGIN
  INSERT INTO chapter_search(chapter_search, rowid, text, page_title, url, screenshot_text)
    VALUES ('delete', old.rowid, old.text, old.page_title, old.url, old.screenshot_text);
END;
INSERT INTO chapter_search(chapter_search, rank) VALUES ('rank', 'bm25(1.0, 2.0, 1.0, 0.5)');
)sql";

// Ranking by relevance scores every matching chapter. Beyond this many
// matches (a word found nearly everywhere, or the first letters of one
// while typing) the newest chapters come first instead: scoring them all
// would take longer than a search field may, and a word that common says
// little about relevance anyway.
constexpr int kMostRankedMatches = 2000;

// The columns of a hit; the caller adds FROM, WHERE and ORDER.
constexpr const char* kHitColumns = R"sql(
    SELECT c.document, d.title, d.created, c.chapter, c.position,
           snippet(chapter_search, -1, char(1), char(2), '…', 24),
           highlight(chapter_search, 1, char(1), char(2)),
           highlight(chapter_search, 2, char(1), char(2))
    FROM chapter_search
    JOIN chapters c ON c.rowid = chapter_search.rowid
    JOIN documents d ON d.id = c.document
    WHERE chapter_search MATCH ?1 )sql";

Error indexError() { return fileError(FileError::corruptFile); }

// A prepared statement that finalises itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  void bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
  }
  void bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
  void bind(int index, sqlite3_int64 value) { sqlite3_bind_int64(stmt_, index, value); }

  // Runs a statement that returns no rows, ready to be bound and run again.
  bool run() {
    int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    return rc == SQLITE_DONE;
  }

  std::string text(int column) const {
    auto data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string(data, size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Splits a text with match markers into its pieces.
MarkedText markedText(std::string_view text) {
  MarkedText parts;
  bool inMatch = false;
  std::string piece;
  auto flush = [&] {
    if (!piece.empty()) parts.push_back({std::move(piece), inMatch});
    piece.clear();
  };
  for (char c : text) {
    if (c == kMatchStart || c == kMatchEnd) {
      flush();
      inMatch = c == kMatchStart;
    } else {
      piece += c;
    }
  }
  flush();
  return parts;
}

void removeIndexFiles(const files::Path& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    files::Path path = file;
    path += suffix;
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

}  // namespace

std::unique_ptr<SearchIndex> SearchIndex::open(const files::Path& file) {
  std::unique_ptr<SearchIndex> index(new SearchIndex(file));
  if (index->openFile() && index->isUsable()) return index;
  index->reset();
  return index;
}

SearchIndex::~SearchIndex() { close(); }

void SearchIndex::close() {
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SearchIndex::openFile() {
  close();
  // Multi-thread mode: no locks of SQLite's own, since one thread at a time
  // uses the connection; the search service's requests run one after the
  // other, each on whichever worker is free.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    close();
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another process holding the file briefly (a second instance on the same
  // data folder) is waited for rather than taken for damage.
  sqlite3_busy_timeout(db_, 2000);
  // A cache that is rebuilt when damaged needs no more than this: the WAL
  // keeps it consistent across a crash, and a lost last update is found by
  // the stamps at the next start.
  return exec("PRAGMA journal_mode=WAL").ok() && exec("PRAGMA synchronous=NORMAL").ok();
}

void SearchIndex::openInMemory() {
  close();
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    close();
  }
}

bool SearchIndex::isUsable() {
  Statement check(db_, "PRAGMA quick_check");
  if (!check.ok() || sqlite3_step(check.get()) != SQLITE_ROW || check.text(0) != "ok") return false;
  Statement ids(db_,
                "SELECT (SELECT application_id FROM pragma_application_id),"
                " (SELECT user_version FROM pragma_user_version)");
  if (!ids.ok() || sqlite3_step(ids.get()) != SQLITE_ROW) return false;
  if (sqlite3_column_int(ids.get(), 0) != kApplicationId || sqlite3_column_int(ids.get(), 1) != kSchemaVersion) {
    return false;
  }
  // The tables must answer, not just exist: a damaged page of the full-text
  // table can pass the quick check.
  Statement probe(db_, "SELECT count(*) FROM chapter_search WHERE chapter_search MATCH 'pagelark'");
  return probe.ok() && sqlite3_step(probe.get()) == SQLITE_ROW;
}

bool SearchIndex::createSchema() {
  return transaction([&]() -> Status {
           if (Status s = exec(kSchema); !s) return s;
           std::string pragmas = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                 "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
           return exec(pragmas.c_str());
         })
      .ok();
}

void SearchIndex::reset() {
  close();
  removeIndexFiles(file_);
  if (!openFile() || !createSchema()) {
    close();
    removeIndexFiles(file_);
    openInMemory();
    if (db_) createSchema();
  }
  emptyAfterReset_ = true;
}

Status SearchIndex::exec(const char* sql) {
  if (!db_) return indexError();
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? Status() : Status(indexError());
}

Status SearchIndex::transaction(const std::function<Status()>& body) {
  if (Status s = exec("BEGIN IMMEDIATE"); !s) return s;
  Status result = body();
  if (result) result = exec("COMMIT");
  if (!result) (void)exec("ROLLBACK");
  return result;
}

Status SearchIndex::deleteRows(std::string_view documentId) {
  Statement chapters(db_, "DELETE FROM chapters WHERE document = ?1");
  Statement documents(db_, "DELETE FROM documents WHERE id = ?1");
  if (!chapters.ok() || !documents.ok()) return indexError();
  chapters.bind(1, documentId);
  documents.bind(1, documentId);
  return chapters.run() && documents.run() ? Status() : Status(indexError());
}

Status SearchIndex::insertRows(const IndexedDocument& document) {
  Statement insertDocument(db_, "INSERT INTO documents(id, title, created, stamp) VALUES (?1, ?2, ?3, ?4)");
  if (!insertDocument.ok()) return indexError();
  insertDocument.bind(1, document.id);
  insertDocument.bind(2, document.title);
  insertDocument.bind(3, document.created);
  insertDocument.bind(4, document.stamp);
  if (!insertDocument.run()) return indexError();
  std::vector<size_t> all(document.chapters.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return insertChapters(document, all);
}

Status SearchIndex::insertChapters(const IndexedDocument& document, const std::vector<size_t>& which) {
  Statement insertChapter(db_,
                          "INSERT INTO chapters(document, position, chapter, digest, text, page_title, url,"
                          " screenshot_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insertChapter.ok()) return indexError();
  for (size_t i : which) {
    const IndexedChapter& chapter = document.chapters[i];
    insertChapter.bind(1, document.id);
    insertChapter.bind(2, sqlite3_int64(i));
    insertChapter.bind(3, chapter.id);
    insertChapter.bind(4, sqlite3_int64(chapter.digest));
    insertChapter.bind(5, chapter.text);
    insertChapter.bind(6, chapter.pageTitle);
    insertChapter.bind(7, chapter.url);
    insertChapter.bind(8, chapter.screenshotText);
    if (!insertChapter.run()) return indexError();
  }
  return {};
}

Status SearchIndex::replaceDocument(const IndexedDocument& document) {
  return transaction([&]() -> Status {
    // Rows whose chapter is unchanged are kept (only their position is set
    // again), so saving a long document while typing in one chapter
    // rewrites one row, not all of them.
    Statement select(db_, "SELECT rowid, digest, position FROM chapters WHERE document = ?1");
    if (!select.ok()) return indexError();
    select.bind(1, document.id);
    std::multimap<sqlite3_int64, std::pair<sqlite3_int64, sqlite3_int64>> kept;  // digest -> rowid, position
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
      kept.emplace(sqlite3_column_int64(select.get(), 1),
                   std::pair(sqlite3_column_int64(select.get(), 0), sqlite3_column_int64(select.get(), 2)));
    }
    if (rc != SQLITE_DONE) return indexError();

    Statement upsertDocument(db_,
                             "INSERT OR REPLACE INTO documents(id, title, created, stamp)"
                             " VALUES (?1, ?2, ?3, ?4)");
    Statement move(db_, "UPDATE chapters SET position = ?2 WHERE rowid = ?1");
    Statement remove(db_, "DELETE FROM chapters WHERE rowid = ?1");
    if (!upsertDocument.ok() || !move.ok() || !remove.ok()) return indexError();
    upsertDocument.bind(1, document.id);
    upsertDocument.bind(2, document.title);
    upsertDocument.bind(3, document.created);
    upsertDocument.bind(4, document.stamp);
    if (!upsertDocument.run()) return indexError();

    std::vector<size_t> added;
    for (size_t i = 0; i < document.chapters.size(); ++i) {
      auto it = kept.find(sqlite3_int64(document.chapters[i].digest));
      if (it == kept.end()) {
        added.push_back(i);
        continue;
      }
      if (it->second.second != sqlite3_int64(i)) {
        move.bind(1, it->second.first);
        move.bind(2, sqlite3_int64(i));
        if (!move.run()) return indexError();
      }
      kept.erase(it);
    }
    for (const auto& [digest, row] : kept) {
      remove.bind(1, row.first);
      if (!remove.run()) return indexError();
    }
    return insertChapters(document, added);
  });
}

Status SearchIndex::replaceAll(const std::vector<IndexedDocument>& documents) {
  std::vector<const IndexedDocument*> oldestFirst;
  for (const IndexedDocument& document : documents) oldestFirst.push_back(&document);
  std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                   [](const IndexedDocument* a, const IndexedDocument* b) { return a->created < b->created; });
  Status result = transaction([&]() -> Status {
    if (Status s = exec("DELETE FROM chapters; DELETE FROM documents"); !s) return s;
    for (const IndexedDocument* document : oldestFirst) {
      if (Status s = insertRows(*document); !s) return s;
    }
    return {};
  });
  if (result) emptyAfterReset_ = false;
  return result;
}

Status SearchIndex::removeDocument(std::string_view documentId) {
  return transaction([&] { return deleteRows(documentId); });
}

Result<std::map<std::string, std::string>> SearchIndex::stamps() {
  Statement select(db_, "SELECT id, stamp FROM documents");
  if (!select.ok()) return indexError();
  std::map<std::string, std::string> out;
  int rc;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) out[select.text(0)] = select.text(1);
  if (rc != SQLITE_DONE) return indexError();
  return out;
}

Result<std::vector<SearchHit>> SearchIndex::query(std::string_view searchText, size_t limit) {
  std::vector<SearchHit> hits;
  std::optional<std::string> expression = matchExpression(searchText);
  if (!expression || limit == 0) return hits;
  auto rows = sqlite3_int64(std::min<size_t>(limit, 1000));

  Statement count(db_,
                  "SELECT count(*) FROM (SELECT 1 FROM chapter_search WHERE chapter_search MATCH ?1"
                  " LIMIT ?2)");
  if (!count.ok()) return indexError();
  count.bind(1, *expression);
  count.bind(2, sqlite3_int64(kMostRankedMatches + 1));
  if (sqlite3_step(count.get()) != SQLITE_ROW) return indexError();
  bool ranked = sqlite3_column_int(count.get(), 0) <= kMostRankedMatches;

  auto readHits = [&](Statement& select) -> Status {
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
      SearchHit hit;
      hit.documentId = select.text(0);
      hit.documentTitle = select.text(1);
      hit.created = sqlite3_column_double(select.get(), 2);
      hit.chapterId = select.text(3);
      hit.chapterIndex = sqlite3_column_int(select.get(), 4);
      hit.excerpt = markedText(select.text(5));
      hit.pageTitle = markedText(select.text(6));
      hit.url = markedText(select.text(7));
      hits.push_back(std::move(hit));
    }
    return rc == SQLITE_DONE ? Status() : Status(indexError());
  };

  // Ordered by rank with a limit, the full-text table sorts by itself and
  // makes snippets only for the rows it returns. Newest first is the order
  // the rows were indexed in: the table walks its rows backwards and stops
  // after `rows`, so only they get snippets. Rows are indexed oldest
  // document first at a rebuild, and a saved or newly archived document is
  // always the newest.
  const char* order = ranked ? "ORDER BY rank LIMIT ?2" : "ORDER BY chapter_search.rowid DESC LIMIT ?2";
  Statement select(db_, (std::string(kHitColumns) + order).c_str());
  if (!select.ok()) return indexError();
  select.bind(1, *expression);
  select.bind(2, rows);
  if (Status s = readHits(select); !s) return s.error();
  return hits;
}

}  // namespace pagelark::search
