#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "export/export_request.h"

namespace pagelark::MarkdownZip {

// The Markdown text of the request: the title as a heading, then per
// chapter its trimmed text, its image as "images/NAME" and a source line
// for http and https pages, each chapter closed by a rule.
std::string notes(const ExportRequest& request);

// Writes the zip archive of the request to `destination`: one folder named
// by its fileBase with "notes.md" (deflated) and "images" holding each image
// the chapters use, once, stored as it is. The archive goes straight into a
// hidden temporary file beside `destination`, which then replaces it as
// files::writeFileAtomic does; nothing of it is held in memory or copied to
// a work folder, and on failure `destination` is left as it was. Fails with
// StoreError::missingImage when an image has no regular file,
// FileError::writeUnknown when the archive cannot be made, or the system's
// error of a file operation. Blocking and safe on a worker: it reads only
// the files `images` names.
Status write(const ExportRequest& request, const ImageLookup& images, const std::filesystem::path& destination,
             unsigned mode);

}  // namespace pagelark::MarkdownZip
