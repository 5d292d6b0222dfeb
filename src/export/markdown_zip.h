#pragma once

#include <string>

#include "base/error.h"
#include "export/export_request.h"

namespace pagelark::MarkdownZip {

// The Markdown text of the request: the title as a heading, then per
// chapter its trimmed text, its image as "images/NAME" and a source line
// for http and https pages, each chapter closed by a rule.
std::string notes(const ExportRequest& request);

// The zip archive of the request: one folder named by its fileBase with
// "notes.md" and "images" holding each image the chapters use, once. It is
// made with "/usr/bin/zip" in a "pagelark-" work folder under the
// temporary folder, which is gone when this returns. Fails with
// StoreError::missingImage when an image has no file, FileError::writeUnknown
// when the zip tool fails, or the system's error of a file operation.
// Blocking and safe on a worker: it reads only the files `images` names.
Result<std::string> make(const ExportRequest& request, const ImageLookup& images);

}  // namespace pagelark::MarkdownZip
