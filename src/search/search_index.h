#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "search/search_types.h"

struct sqlite3;

namespace pagelark::search {

// The full-text index of every chapter in the data folder, kept in one
// SQLite file (FTS5, unicode61 tokenizer without diacritics, so "cafe"
// finds "café"). It is a cache: the documents' own files are the truth,
// and a file that cannot be opened, fails its integrity check or was made
// by another schema version is deleted and made anew, empty, for the owner
// to fill from the files. Not thread-safe: one thread at a time uses it,
// not always the same one.
class SearchIndex {
 public:
  // The index's file name inside the data folder.
  static constexpr const char* kFileName = "search.sqlite";

  // Raise whenever the tables, the tokenizer or what goes into a row
  // change; an index of another version is then rebuilt from the files.
  static constexpr int kSchemaVersion = 1;

  // Opens the index at `file`, or makes it anew as described above. When
  // even a new file cannot be made there (a read-only folder), the index
  // lives in memory for the life of the object. Never fails.
  static std::unique_ptr<SearchIndex> open(const files::Path& file);
  ~SearchIndex();
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;

  // True when the index was made anew, by open() or by reset(), and has not
  // been filled since: the owner then indexes every document.
  bool isEmptyAfterReset() const { return emptyAfterReset_; }

  // Deletes the index's file and makes it anew, empty.
  void reset();

  // Replaces every row of `document.id` with the rows of `document`, in one
  // transaction: a search sees the old rows or the new ones. Chapters whose
  // digest is unchanged keep their rows.
  Status replaceDocument(const IndexedDocument& document);
  // Replaces every document at once, in one transaction.
  Status replaceAll(const std::vector<IndexedDocument>& documents);
  Status removeDocument(std::string_view documentId);

  // Document id to the stamp it was indexed with.
  Result<std::map<std::string, std::string>> stamps();

  // The chapters that match what the user typed, best first (bm25), at most
  // `limit`. A text without words gives no hits. A failure means the file
  // is damaged; the owner resets and rebuilds.
  Result<std::vector<SearchHit>> query(std::string_view searchText, size_t limit);

 private:
  SearchIndex(files::Path file) : file_(std::move(file)) {}
  bool openFile();
  void openInMemory();
  bool createSchema();
  bool isUsable();
  void close();
  Status insertRows(const IndexedDocument& document);
  Status insertChapters(const IndexedDocument& document, const std::vector<size_t>& which);
  Status deleteRows(std::string_view documentId);
  Status exec(const char* sql);
  Status transaction(const std::function<Status()>& body);

  files::Path file_;
  sqlite3* db_ = nullptr;
  bool emptyAfterReset_ = false;
};

}  // namespace pagelark::search
