#include "export/clipboard_maker.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/url.h"

namespace pagelark::ClipboardMaker {
namespace {

constexpr std::string_view head =
    "<html><head><meta charset='utf-8'>"
    "<meta http-equiv='Content-Security-Policy' content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">"
    "<style>body{font:15px/1.5 -apple-system,sans-serif;color:#281c22;max-width:760px;"
    "margin:40px auto}h1{font-size:24px}section{padding:18px 0;border-bottom:1px solid #ddd;"
    "break-inside:avoid}img{display:block;max-width:100%;margin:10px 0}.source{font-size:12px;"
    "color:#59474b}</style></head><body><h1>";

// Replaces "&" first, so that the entities of the later replacements are
// not escaped again.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void appendImage(std::string& html, const Chapter& chapter, const AppStore& store) {
  if (!chapter.image) return;
  std::optional<AppStore::Path> file = store.imageURL(*chapter.image);
  if (!file) return;
  Result<std::string> bytes = files::readFile(*file);
  if (!bytes) return;
  bool png = files::asciiLower(files::extensionOf(file->filename().string())) == "png";
  html += "<img src=\"data:";
  html += png ? "image/png" : "image/jpeg";
  html += ";base64,";
  html += base64::encode(*bytes);
  html += "\">";
}

void appendSource(std::string& html, const Chapter& chapter) {
  if (!chapter.url) return;
  std::optional<ParsedURL> url = parseURL(*chapter.url);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return;
  html += "<p class='source'>Bron: <a href=\"";
  html += escape(url->text);
  html += "\">";
  html += escape(chapter.pageTitle ? *chapter.pageTitle : *chapter.url);
  html += "</a></p>";
}

}  // namespace

std::string document(const Json& payload, const std::vector<Chapter>& chapters, const AppStore& store) {
  std::string title = "Pagelark";
  if (payload.is_object()) {
    auto it = payload.find("title");
    if (it != payload.end() && it->is_string()) title = it->get<std::string>();
  }
  std::string html(head);
  html += escape(title);
  html += "</h1>";
  for (const Chapter& chapter : chapters) {
    html += "<section>";
    html += chapter.html;
    appendImage(html, chapter, store);
    appendSource(html, chapter);
    html += "</section>";
  }
  html += "</body></html>";
  return html;
}

Status write(const Json& payload, const std::vector<Chapter>& chapters, const AppStore& store,
             Desktop& clipboard) {
  if (Result<std::vector<std::string>> names = store.validateImages(chapters); !names) {
    return names.error();
  }
  std::string text = AppStore::markdown(payload, chapters);
  std::string html = document(payload, chapters, store);
  if (!clipboard.setClipboard(text, html)) return fileError(FileError::writeUnknown);
  return {};
}

}  // namespace pagelark::ClipboardMaker
