#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/document.h"

namespace pagelark {

// One export as the page asks for it, parsed once: the Markdown zip, the PDF
// and the clipboard all work from this.
struct ExportRequest {
  std::string title = "Pagelark";
  // 1 to 100 ASCII letters, digits, "_" or "-": safe as a file and folder name.
  std::string fileBase = "pagelark";
  std::vector<Chapter> chapters;
  // The document's creation time in milliseconds since the epoch, when the
  // payload gives it ("created").
  std::optional<double> created;
};

// Turns an image name into the file of that image, or nothing for a name
// that is not a valid image name. The exporters call it on worker threads,
// so it must be safe there: it may only build a path from a validated name
// (ImageFolder does), never reach into the store.
using ImageLookup = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

// The request in an export payload, the object the page sends with an
// export command: "title", "fileBase", "chapters". Fails with
// StoreError::invalidExport unless "title" is a text and "chapters" a list
// of chapter objects, each with the texts "id", "html" and "md"; an
// optional key of another type counts as absent. A "fileBase" that is not
// safe becomes "pagelark".
Result<ExportRequest> parseExportRequest(const Json& payload);

// The payload's "fileBase" when it is 1 to 100 ASCII letters, digits, "_"
// or "-"; otherwise "pagelark".
std::string safeFileBase(const Json& payload);

}  // namespace pagelark
