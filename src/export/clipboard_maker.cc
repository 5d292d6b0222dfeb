/*
 * Builds an HTML document as one string, with its styles and pictures inside, and pairs it with
 * the Markdown text of the same request. document() writes the head and the title, then for each
 * chapter the HTML, picture and source in turn. The two append helpers add nothing when their part
 * is absent or unusable, so the section is still closed properly.
 */
#include "export/clipboard_maker.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/outside_file.h"
#include "base/texts.h"
#include "base/url.h"
#include "export/markdown_zip.h"
#include "export/web_addresses.h"

namespace pagelark::ClipboardMaker {
namespace {

// Ends inside an open h1, which document() fills and closes. The policy refuses every load except
// data: images and inline styles, so a picture added in another form would not show.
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
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Needed because the link address stands in a double-quoted attribute. Single quotes pass
      // unchanged, so the result does not fit a single-quoted one.
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void appendImage(std::string& html, const Chapter& chapter, const ImageLookup& images) {
  if (!chapter.image) return;
  std::optional<std::filesystem::path> file = images(*chapter.image);
  if (!file) return;
  Result<files::FileBytes> read = files::readRegular(*file, files::maxImageBytes);
  if (!read) return;
  const std::string* bytes = &read->bytes;
  // The type comes from the file name, not from the bytes: PNG in upper or lower case is
  // image/png, and any other extension is labelled JPEG.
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
  // Keeps addresses such as javascript: or file: out of the link; the chapter then has no source
  // paragraph.
  if (!url || (url->scheme != "http" && url->scheme != "https")) return;
  html += "<p class='source'>";
  html += texts::sourceLabel;
  html += ": <a href=\"";
  html += escape(url->text);
  html += "\">";
  html += escape(chapter.pageTitle ? *chapter.pageTitle : *chapter.url);
  html += "</a></p>";
}

}  // namespace

std::string document(const ExportRequest& request, const ImageLookup& images) {
  std::string html(head);
  html += escape(request.title);
  html += "</h1>";
  for (const Chapter& chapter : request.chapters) {
    html += "<section>";
    html += webaddress::linkInHtml(chapter.html);
    appendImage(html, chapter, images);
    appendSource(html, chapter);
    html += "</section>";
  }
  html += "</body></html>";
  return html;
}

Content make(const ExportRequest& request, const ImageLookup& images) {
  return Content{MarkdownZip::notes(request), document(request, images)};
}

}  // namespace pagelark::ClipboardMaker
