/*
 * Writes a request as Markdown and packs that text with its pictures into a zip archive. write()
 * passes writeEntries() to writeZipFile() as a callback, which adds the pictures and the notes and
 * then closes the archive, stopping at the first failure. notes() needs no image files, only their
 * names.
 */
#include "export/markdown_zip.h"

#include <ctime>
#include <set>
#include <vector>

#include "base/atomic_file.h"
#include "base/files.h"
#include "base/outside_file.h"
#include "base/texts.h"
#include "base/url.h"
#include "base/whitespace.h"
#include "export/web_addresses.h"
#include "export/zip_pictures.h"
#include "export/zip_writer.h"

namespace pagelark::MarkdownZip {
namespace {

using Path = std::filesystem::path;

// The archive's entries, written in the order unpacking needs them.
Status writeEntries(ZipWriter& zip, const ExportRequest& request, const ImageLookup& images) {
  const std::string base = request.fileBase + "/";
  // The "images/" here must match the link that notes() writes, or the pictures would not be found
  // after unpacking.
  if (Status written = writePictures(zip, request, images, base, "images/"); !written) return written;
  if (Status added = zip.file(base + "notes.md", notes(request), true); !added) return added;
  return zip.close();
}

}  // namespace

std::string notes(const ExportRequest& request) {
  std::vector<std::string> lines = {"# " + request.title, ""};
  // Counts pictures, not chapters: if only chapters 1 and 3 have one, they are Screenshot 1 and 2.
  int images = 0;
  for (const Chapter& chapter : request.chapters) {
    std::string_view text = trimWhitespace(chapter.md);
    if (!text.empty()) {
      // Addresses typed as plain text are links here as in the window.
      lines.push_back(webaddress::linkInMarkdown(text));
      lines.emplace_back();
    }
    if (chapter.image) {
      ++images;
      lines.push_back("![Screenshot " + std::to_string(images) + "](images/" + *chapter.image + ")");
      lines.emplace_back();
      // Reached only for a chapter with a picture, so a text-only chapter gets no source line.
      if (chapter.url) {
        if (std::optional<ParsedURL> url = parseURL(*chapter.url);
            url && (url->scheme == "http" || url->scheme == "https")) {
          lines.push_back(std::string(texts::sourceLabel) + ": <" + url->text + ">");
          lines.emplace_back();
        }
      }
    }
    // Each block above ends with an empty line, which matters here: Markdown reads a text line
    // directly followed by dashes as a heading.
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

Status write(const ExportRequest& request, const ImageLookup& images, const Path& destination, unsigned mode) {
  return writeZipFile(destination, mode, [&](ZipWriter& zip) { return writeEntries(zip, request, images); });
}

}  // namespace pagelark::MarkdownZip
