#pragma once

#include "base/error.h"
#include "base/files.h"
#include "model/document.h"

namespace pagelark {

// The document kept in a document's folder (the current one or an archive
// entry): its "doc.json", read without following a link and up to the same
// size the store opens the current document with. A file that is missing,
// too large or does not decode is the unreadable-document error.
Result<NoteDocument> readDocumentIn(const files::Path& folder);

}  // namespace pagelark
