/*
 * Reads "doc.json" through a capped read and decodes it; a failure of either step is replaced by
 * the same store error, so its cause is lost.
 */
#include "model/document_folder.h"

#include "base/capped_read.h"
#include "base/outside_file.h"

namespace pagelark {

Result<NoteDocument> readDocumentIn(const files::Path& folder) {
  Result<std::string> bytes = files::readFileCapped(folder / "doc.json", files::maxDocumentBytes);
  if (!bytes) return makeError(StoreError::unreadableDocument);
  Result<NoteDocument> document = decodeDocument(*bytes);
  if (!document) return makeError(StoreError::unreadableDocument);
  return document;
}

}  // namespace pagelark
