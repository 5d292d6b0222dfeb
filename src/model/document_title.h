#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/files.h"

namespace pagelark {

// A document's title lives beside its "doc.json" in "title.json", a UTF-8
// JSON object {"title": text}, so that it stays with the document when the
// document's folder moves into the archive. "doc.json" itself never holds it.
inline constexpr std::string_view kTitleFileName = "title.json";

// The longest title kept, in bytes of UTF-8.
inline constexpr size_t kMaxTitleBytes = 1000;

// A title is valid when it is UTF-8 of at most kMaxTitleBytes bytes without
// control characters; the empty title is valid and means "no title given".
bool isValidDocumentTitle(std::string_view title);

// The title of a "title.json" text. Fails when the text is not a JSON
// object, its "title" is missing or not a string, or the title is not
// valid; other keys are ignored.
Result<std::string> decodeDocumentTitle(std::string_view bytes);

// The compact "title.json" text of `title`, or nothing when it is not valid.
std::optional<std::string> encodeDocumentTitle(std::string_view title);

// The title kept in `folder`, or nothing when the folder has no readable,
// valid "title.json" (it is then read as untitled; nothing is reported).
// The file is read without following a link and only up to a small size.
std::optional<std::string> readDocumentTitle(const files::Path& folder);

// Writes `title` to "title.json" in `folder` atomically. An invalid title
// is refused with decodingError() and nothing is written.
Status writeDocumentTitle(const files::Path& folder, std::string_view title);

}  // namespace pagelark
