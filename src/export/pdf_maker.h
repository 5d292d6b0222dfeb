#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/document.h"

namespace pagelark::PDFMaker {

// Turns an image name into the file of the stored image, or nothing.
using ImageLookup = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

// Renders the chapters as an A4 PDF (595 x 842 points, margins of 42): the
// title, then per chapter its text, its image scaled to at most the text
// width and never enlarged, and a source line for http and https pages. Text
// flows over as many pages as it needs. Images that cannot be found or
// decoded are left out. The document is drawn into a temporary
// "pagelark-pdf-" file that is gone when this returns. Fails with
// FileError::writeUnknown when the PDF cannot be written, or with the read
// error of the finished file.
Result<std::string> make(const std::string& title, const std::vector<Chapter>& chapters,
                         const ImageLookup& imageURL);

}  // namespace pagelark::PDFMaker
