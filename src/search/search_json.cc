/*
 * Turns search hits into JSON for the page, sending the three marked texts through one helper that
 * keeps their pieces in order.
 */
#include "search/search_json.h"

namespace pagelark::search {
namespace {

Json partsToJson(const MarkedText& text) {
  // Made an array up front, so a text without pieces still gives a list, just an empty one.
  Json parts = Json::array();
  for (const TextPart& part : text) parts.push_back({{"text", part.text}, {"match", part.match}});
  return parts;
}

}  // namespace

Json hitsToJson(const std::vector<SearchHit>& hits) {
  Json out = Json::array();
  for (const SearchHit& hit : hits) {
    out.push_back({{"document", hit.documentId},
                   {"title", hit.documentTitle},
                   {"created", hit.created},
                   {"chapter", hit.chapterId},
                   {"chapterIndex", hit.chapterIndex},
                   {"excerpt", partsToJson(hit.excerpt)},
                   {"pageTitle", partsToJson(hit.pageTitle)},
                   {"url", partsToJson(hit.url)}});
  }
  return out;
}

}  // namespace pagelark::search
