/*
 * Turns a request's chapters into one Markdown note and packs it with their pictures into a zip
 * archive. The note is gathered as a list of lines, front matter first, then the heading and the
 * chapters, and joined with line feeds at the end, so an empty entry in the list becomes a blank
 * line. The archive gets its pictures before the note and is closed last; the first step that
 * fails ends the work and its status is returned.
 */
#include "export/vault_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>
#include <vector>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/outside_file.h"
#include "base/texts.h"
#include "base/url.h"
#include "base/whitespace.h"
#include "export/web_addresses.h"
#include "export/zip_pictures.h"
#include "export/zip_writer.h"

namespace pagelark::VaultExport {
namespace {

using Path = std::filesystem::path;

// A YAML scalar in double quotes: the quote and the back slash escaped, and
// every character YAML does not allow as it is (C0 and C1 controls, DEL)
// written as an escape, so that no text can end the scalar or the block.
std::string yamlQuoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    char escape[8];
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += char(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(text[++i]));
      out += escape;
    } else {
      out += char(byte);
    }
  }
  return out + "\"";
}

std::string isoTime(double seconds) {
  // Rounding down keeps times before the epoch in their own second: -0.5 becomes -1, which gives
  // 1969-12-31T23:59:59Z.
  std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The chapter's page address when it is an http or https one.
std::optional<std::string> webAddress(const Chapter& chapter) {
  if (!chapter.url) return std::nullopt;
  std::optional<ParsedURL> url = parseURL(*chapter.url);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  return url->text;
}

// Square brackets and back slashes in a link's text are taken literally.
std::string linkText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out;
}

// Addresses are compared in their parsed form and kept in chapter order. Two chapters from the
// same page therefore give "source" alone; "sources" appears only with a second, different
// address.
std::vector<std::string> frontMatter(const ExportRequest& request, double now) {
  std::vector<std::string> sources;
  for (const Chapter& chapter : request.chapters) {
    std::optional<std::string> address = webAddress(chapter);
    if (address && std::find(sources.begin(), sources.end(), *address) == sources.end()) sources.push_back(*address);
  }
  // Dividing by 1000 brings the request's time to seconds, the unit of `now`.
  double created = request.created ? *request.created / 1000 : now;
  std::vector<std::string> lines = {"---", "title: " + yamlQuoted(request.title), "created: " + isoTime(created)};
  if (!sources.empty()) lines.push_back("source: " + yamlQuoted(sources.front()));
  if (sources.size() > 1) {
    lines.emplace_back("sources:");
    for (const std::string& source : sources) lines.push_back("  - " + yamlQuoted(source));
  }
  lines.insert(lines.end(), {"tags: [pagelark]", "---", ""});
  return lines;
}

// `pictures` is shared by all chapters of a note, so screenshot numbers run on: if the first and
// third chapters have a picture, they are numbered 1 and 2.
void addChapter(std::vector<std::string>& lines, const Chapter& chapter, int& pictures) {
  std::optional<std::string> address = webAddress(chapter);
  if (address) {
    std::string title = chapter.pageTitle ? std::string(trimWhitespace(*chapter.pageTitle)) : "";
    // Inside angle brackets a destination may hold unbalanced parentheses without ending the link
    // early.
    lines.push_back(std::string(texts::sourceLabel) + ": [" + linkText(title.empty() ? *address : title) + "](<" +
                    *address + ">)");
    lines.emplace_back();
  }
  if (std::string_view text = trimWhitespace(chapter.md); !text.empty()) {
    lines.push_back(webaddress::linkInMarkdown(text));
    lines.emplace_back();
  }
  if (chapter.image) {
    lines.push_back("![Screenshot " + std::to_string(++pictures) + "](assets/" + *chapter.image + ")");
    lines.emplace_back();
  }
  // Each part above ends with an empty line, which matters here: directly below a line of text,
  // Markdown reads "---" as a heading underline instead of a rule.
  lines.emplace_back("---");
  lines.emplace_back();
}

Status writeEntries(ZipWriter& zip, const ExportRequest& request, const ImageLookup& images) {
  const std::string base = request.fileBase + "/";
  // The pictures go first because this call also creates the base folder, and a missing picture
  // then fails before the note is built.
  if (Status written = writePictures(zip, request, images, base, "assets/"); !written) return written;
  if (Status added = zip.file(base + request.fileBase + ".md", note(request, nowSeconds()), true); !added) {
    return added;
  }
  return zip.close();
}

}  // namespace

std::string note(const ExportRequest& request, double now) {
  std::vector<std::string> lines = frontMatter(request, now);
  // One line, whatever the title holds: a line break would end the heading.
  std::string heading = request.title;
  for (char& c : heading) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  lines.push_back("# " + heading);
  lines.emplace_back();
  int pictures = 0;
  for (const Chapter& chapter : request.chapters) addChapter(lines, chapter, pictures);
  std::string out;
  // Line feeds go between entries only; as the last entry is empty, the note ends with exactly
  // one.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

Status write(const ExportRequest& request, const ImageLookup& images, const Path& destination, unsigned mode) {
  return writeZipFile(destination, mode, [&](ZipWriter& zip) { return writeEntries(zip, request, images); });
}

}  // namespace pagelark::VaultExport
