#pragma once

#include <string>

#include "export/export_request.h"

namespace pagelark::ClipboardMaker {

// A self-contained HTML document of the request: a head with a
// Content-Security-Policy and a style sheet, the escaped title, then one
// section per chapter with its HTML as stored, its image inline as a data
// URI and a source paragraph for http and https pages. Images that cannot
// be read are left out.
std::string document(const ExportRequest& request, const ImageLookup& images);

// What goes on the clipboard as one item: the Markdown text and the HTML
// document of the request.
struct Content {
  std::string text;
  std::string html;
};
Content make(const ExportRequest& request, const ImageLookup& images);

}  // namespace pagelark::ClipboardMaker
