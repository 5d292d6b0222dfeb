#pragma once

#include <vector>

#include "base/json.h"
#include "search/search_types.h"

namespace pagelark::search {

// The bridge form of search results: a list of
//   {"document": id, "title": text, "created": ms, "chapter": id,
//    "chapterIndex": n, "excerpt": parts, "pageTitle": parts, "url": parts}
// where parts is a list of {"text": text, "match": bool}; the page shows the
// pieces with "match" true as <mark> elements and the rest as plain text.
// Texts that are not UTF-8 never reach this point (the index holds only
// cleaned text), so the result always encodes.
Json hitsToJson(const std::vector<SearchHit>& hits);

}  // namespace pagelark::search
