#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/url.h"
#include "base/uuid.h"
#include "base/whitespace.h"
#include "store/app_store.h"

extern char** environ;

namespace pagelark {
namespace {

using Path = AppStore::Path;

constexpr std::string_view fallbackTitle = "Pagelark";
constexpr std::string_view fallbackFileBase = "pagelark";

// An optional chapter text: only a text counts, any other value is absent.
std::optional<std::string> optionalText(const Json& chapter, const char* key) {
  auto it = chapter.find(key);
  if (it == chapter.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<std::vector<Chapter>> AppStore::exportChapters(const Json& payload) {
  if (!payload.is_object()) return makeError(StoreError::invalidExport);
  auto title = payload.find("title");
  auto list = payload.find("chapters");
  if (title == payload.end() || !title->is_string() || list == payload.end() || !list->is_array()) {
    return makeError(StoreError::invalidExport);
  }
  std::vector<Chapter> chapters;
  chapters.reserve(list->size());
  for (const Json& item : *list) {
    if (!item.is_object() || item.empty()) return makeError(StoreError::invalidExport);
    Chapter chapter;
    for (auto [key, field] : {std::pair{"id", &chapter.id}, std::pair{"html", &chapter.html},
                              std::pair{"md", &chapter.md}}) {
      auto it = item.find(key);
      if (it == item.end() || !it->is_string()) return makeError(StoreError::invalidExport);
      *field = it->get<std::string>();
    }
    chapter.image = optionalText(item, "image");
    chapter.url = optionalText(item, "url");
    chapter.pageTitle = optionalText(item, "pageTitle");
    chapters.push_back(std::move(chapter));
  }
  return chapters;
}

std::string AppStore::safeFileBase(const Json& payload) {
  if (!payload.is_object()) return std::string(fallbackFileBase);
  auto it = payload.find("fileBase");
  if (it == payload.end() || !it->is_string()) return std::string(fallbackFileBase);
  const std::string& base = it->get_ref<const std::string&>();
  if (base.empty() || base.size() > 100) return std::string(fallbackFileBase);
  for (char c : base) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
    if (!allowed) return std::string(fallbackFileBase);
  }
  return base;
}

Result<std::string> AppStore::markdown(const Json& payload) {
  Result<std::vector<Chapter>> chapters = exportChapters(payload);
  if (!chapters) return chapters.error();
  return markdown(payload, *chapters);
}

std::string AppStore::markdown(const Json& payload, const std::vector<Chapter>& chapters) {
  std::string title(fallbackTitle);
  if (payload.is_object()) {
    auto it = payload.find("title");
    if (it != payload.end() && it->is_string()) title = it->get<std::string>();
  }
  std::vector<std::string> lines = {"# " + title, ""};
  int images = 0;
  for (const Chapter& chapter : chapters) {
    std::string_view text = trimWhitespace(chapter.md);
    if (!text.empty()) {
      lines.emplace_back(text);
      lines.emplace_back();
    }
    if (chapter.image) {
      ++images;
      lines.push_back("![Screenshot " + std::to_string(images) + "](images/" + *chapter.image + ")");
      lines.emplace_back();
      if (chapter.url) {
        if (std::optional<ParsedURL> url = parseURL(*chapter.url);
            url && (url->scheme == "http" || url->scheme == "https")) {
          lines.push_back("Bron: <" + url->text + ">");
          lines.emplace_back();
        }
      }
    }
    lines.emplace_back("---");
    lines.emplace_back();
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace pagelark
