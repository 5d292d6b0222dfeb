// Whatever a user types into the search field is a valid query: the index
// never fails on it, and every hit's marked pieces are non-empty text
// without the index's own markers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/files.h"
#include "base/uuid.h"
#include "model/document.h"
#include "search/document_corpus.h"
#include "search/search_index.h"

using namespace pagelark;
using namespace pagelark::search;

namespace {

SearchIndex& index() {
  static std::unique_ptr<SearchIndex> instance = [] {
    // A file that cannot be made puts the index in memory.
    auto made = SearchIndex::open(files::tempDir() / ("pagelark-fuzz-" + newUUID()) / "none" / "search.sqlite");
    NoteDocument document{1, {}};
    const char* texts[] = {"<p>De rode fiets bij het café</p>", "<p>NEAR and OR and NOT \"quoted\" * ^ col:x</p>",
                           "<p>één coördinatie Zeeuws-Vlaanderen</p>"};
    for (int i = 0; i < 3; ++i) {
      document.chapters.push_back({std::to_string(i), texts[i], "", std::nullopt,
                                   "https://example.org/" + std::to_string(i), "Pagina " + std::to_string(i)});
    }
    if (!made->replaceAll({indexedDocumentOf("current", "t", "", document)})) std::abort();
    return made;
  }();
  return *instance;
}

void check(const MarkedText& text) {
  for (const TextPart& part : text) {
    if (part.text.empty() || part.text.find_first_of("\x01\x02") != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<std::vector<SearchHit>> hits = index().query(text, 10);
  if (!hits) std::abort();
  for (const SearchHit& hit : *hits) {
    check(hit.excerpt);
    check(hit.pageTitle);
    check(hit.url);
  }
  return 0;
}
