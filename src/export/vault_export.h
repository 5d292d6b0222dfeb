#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "export/export_request.h"

// The export for knowledge tools that keep notes as Markdown files with
// YAML front matter (an Obsidian vault, Joplin's "Markdown + Front Matter"
// import): one note per document with its pictures in "assets/" beside it,
// linked by relative paths.
namespace pagelark::VaultExport {

// The note of the request: front matter with "title", "created" (ISO 8601,
// UTC; the time of `now` when the request does not give it), "source" (the
// first http or https page address, the one such tools keep as the note's
// source), "sources" (every such address, in order, when there are more than
// one) and "tags: [pagelark]"; then the title as a heading and per chapter
// its page as a link, its trimmed text and its picture as "assets/NAME",
// each chapter closed by a rule. `now` is in seconds since the epoch.
std::string note(const ExportRequest& request, double now);

// Writes the zip archive of the request to `destination`: one folder named
// by its fileBase with the note as "<fileBase>.md" and "assets" holding each
// picture the chapters use, once. Fails and replaces like MarkdownZip::write.
Status write(const ExportRequest& request, const ImageLookup& images, const std::filesystem::path& destination,
             unsigned mode);

}  // namespace pagelark::VaultExport
