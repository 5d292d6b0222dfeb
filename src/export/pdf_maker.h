#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/executor.h"
#include "export/export_request.h"
#include "model/document.h"
#include "ocr/recognized_text.h"

namespace pagelark::PDFMaker {

// Turns an image name into the file of the stored image, or nothing.
using ImageLookup = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

// The recognised text of an image by its name, or nothing. Called on the
// thread that makes the PDF.
using TextLookup = std::function<std::optional<ocr::RecognizedText>(std::string_view name)>;

// Told now and then, on the thread that makes the PDF, how much of it is
// done: from 0 to 1.
using Progress = std::function<void(double done)>;

// Renders the chapters as an A4 PDF (595 x 842 points, margins of 42): the
// title, then per chapter its text, its image scaled to at most the text
// width and never enlarged, and a source line for http and https pages,
// with a rule between chapters. Text flows over as many pages as it needs;
// a chapter's text starts on the page of its image when both fit on one
// page. Pages are numbered; links in the text and the source line can be
// followed; every chapter has an entry in the outline; the document
// carries its title, creator and creation date. Images that cannot be
// found or decoded are left out; the others keep their compressed data
// where PDF allows, and are prepared through `workers` while the pages are
// laid out (on this thread alone without them, or while no worker is
// free: the PDF never waits for one). The document
// is drawn into a temporary "pagelark-pdf-" file that is gone when this
// returns. Fails with FileError::writeUnknown when the PDF cannot be
// written, or with the read error of the finished file. With `texts`,
// every image with a recognised text gets its words as an invisible text
// layer at their places, so the PDF can be searched and they selected.
Result<std::string> make(const std::string& title, const std::vector<Chapter>& chapters, const ImageLookup& imageFile,
                         const Progress& progress = {}, const TextLookup& texts = {}, const Executor& workers = {});

// The same for an export request. Blocking and safe on a worker: it reads
// only the files `images` names.
inline Result<std::string> make(const ExportRequest& request, const ImageLookup& images, const Progress& progress = {},
                                const TextLookup& texts = {}, const Executor& workers = {}) {
  return make(request.title, request.chapters, images, progress, texts, workers);
}

}  // namespace pagelark::PDFMaker
