#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "model/document.h"
#include "search/search_types.h"

namespace pagelark::search {

// The id of the current document: the name of its folder.
inline constexpr std::string_view kCurrentDocumentId = "current";

// True for the name of an archive entry as the store makes it: whole
// seconds, "-", and a UUID in upper-case hexadecimal. Only such names (and
// "current") are ever turned into folders, so an id from elsewhere cannot
// name anything outside the data folder.
bool isArchiveEntryName(std::string_view name);

// The folder of the document `id` inside the data folder `root`, or
// nothing when `id` is neither "current" nor an archive entry's name. It
// never touches the disk.
std::optional<files::Path> documentFolder(const files::Path& root, std::string_view id);

// The ids of the documents in the data folder: "current" when it has a
// "doc.json", then every archive entry with a valid name, in no particular
// order. Links and other names in the archive are passed over.
std::vector<std::string> listDocumentIds(const files::Path& root);

// A short text that changes whenever the document's "doc.json" or
// "title.json" is replaced (their inode, size and modification time), ""
// when `folder` has no "doc.json". The index keeps it to tell which
// documents changed since they were indexed.
std::string documentStamp(const files::Path& folder);

// The document `id` as the index holds it, read from its folder: its
// "doc.json" (read without following a link, up to a size cap), its title
// and stamp. Nothing when the id is not valid or the document cannot be
// read.
std::optional<IndexedDocument> loadIndexedDocument(const files::Path& root, std::string_view id);

// The digest of a chapter's id and texts (IndexedChapter::digest).
std::uint64_t chapterDigest(const IndexedChapter& chapter);

// `document` as the index holds it, digests included.
IndexedDocument indexedDocumentOf(std::string id, std::string title, std::string stamp, const NoteDocument& document);

}  // namespace pagelark::search
