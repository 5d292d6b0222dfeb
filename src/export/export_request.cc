/*
 * Turns the JSON payload of an export into an ExportRequest, checking types before each value is
 * read. A required field that is absent or of the wrong type ends the parse with an error, while
 * an optional one is left unset or gets its fallback. Callers therefore receive a whole request or
 * none.
 */
#include "export/export_request.h"

namespace pagelark {
namespace {

constexpr std::string_view fallbackFileBase = "pagelark";

// An optional chapter text: only a text counts, any other value is absent.
std::optional<std::string> optionalText(const Json& chapter, const char* key) {
  auto it = chapter.find(key);
  if (it == chapter.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<ExportRequest> parseExportRequest(const Json& payload) {
  if (!payload.is_object()) return makeError(StoreError::invalidExport);
  auto title = payload.find("title");
  auto list = payload.find("chapters");
  if (title == payload.end() || !title->is_string() || list == payload.end() || !list->is_array()) {
    return makeError(StoreError::invalidExport);
  }
  ExportRequest request;
  request.title = title->get<std::string>();
  request.fileBase = safeFileBase(payload);
  if (auto created = payload.find("created"); created != payload.end() && created->is_number()) {
    request.created = created->get<double>();
  }
  std::vector<Chapter>& chapters = request.chapters;
  chapters.reserve(list->size());
  for (const Json& item : *list) {
    // One bad chapter fails the whole export; none is skipped.
    if (!item.is_object() || item.empty()) return makeError(StoreError::invalidExport);
    Chapter chapter;
    // Pairs each required key with the field it fills, so the three share one check. An empty text
    // passes it.
    for (auto [key, field] :
         {std::pair{"id", &chapter.id}, std::pair{"html", &chapter.html}, std::pair{"md", &chapter.md}}) {
      auto it = item.find(key);
      if (it == item.end() || !it->is_string()) return makeError(StoreError::invalidExport);
      *field = it->get<std::string>();
    }
    chapter.image = optionalText(item, "image");
    chapter.url = optionalText(item, "url");
    chapter.pageTitle = optionalText(item, "pageTitle");
    chapters.push_back(std::move(chapter));
  }
  return request;
}

std::string safeFileBase(const Json& payload) {
  if (!payload.is_object()) return std::string(fallbackFileBase);
  auto it = payload.find("fileBase");
  if (it == payload.end() || !it->is_string()) return std::string(fallbackFileBase);
  const std::string& base = it->get_ref<const std::string&>();
  if (base.empty() || base.size() > 100) return std::string(fallbackFileBase);
  // An unfit name is replaced whole, not cleaned: both "my notes" and "../x" become "pagelark".
  // Slashes and dots are refused, so the name cannot lead to another folder. A non-ASCII letter
  // fails too, as its UTF-8 bytes lie outside these ranges.
  for (char c : base) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return std::string(fallbackFileBase);
  }
  return base;
}

}  // namespace pagelark
