#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pagelark::search {

// One chapter as the index holds it: plain text only.
struct IndexedChapter {
  std::string id;
  std::string text;            // the chapter's HTML reduced to plain text
  std::string pageTitle;       // "" when the chapter has none
  std::string url;             // "" when the chapter has none
  std::string screenshotText;  // text recognised in the chapter's screenshot, "" until there is any
  // Changes whenever any of the texts above does; an unchanged chapter of a
  // saved document keeps its row.
  std::uint64_t digest = 0;

  friend bool operator==(const IndexedChapter&, const IndexedChapter&) = default;
};

// One document as the index holds it. `id` names the document's folder in
// the data folder ("current" or an archive entry's name); `stamp` tells
// whether the files changed since the document was indexed.
struct IndexedDocument {
  std::string id;
  std::string title;   // "" when untitled
  double created = 0;  // milliseconds since 1970-01-01 UTC
  std::string stamp;
  std::vector<IndexedChapter> chapters;

  friend bool operator==(const IndexedDocument&, const IndexedDocument&) = default;
};

// A piece of a shown text; the pieces with `match` set are the words that
// matched the search and are shown highlighted. The page builds text nodes
// from the pieces, so no text of a chapter is ever taken as markup.
struct TextPart {
  std::string text;
  bool match = false;

  friend bool operator==(const TextPart&, const TextPart&) = default;
};
using MarkedText = std::vector<TextPart>;

// One chapter that matches a search, best first in a result list.
struct SearchHit {
  std::string documentId;
  std::string documentTitle;
  double created = 0;
  std::string chapterId;
  int chapterIndex = 0;  // the chapter's position in its document
  MarkedText excerpt;    // a few words around the best match, of whichever text matched best
  MarkedText pageTitle;  // the whole page title, matches marked; empty when none
  MarkedText url;        // the whole URL, matches marked; empty when none
};

}  // namespace pagelark::search
