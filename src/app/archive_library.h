#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/json.h"
#include "model/document.h"

namespace pagelark {

// Reads the archive of a data folder for the page. Every function here only
// reads files and keeps no state, so it may run on a worker. An id from the
// page names a document only when it is an archive entry's name as the
// store makes it; nothing else is ever turned into a path.
namespace archive_library {

// One archived document as the archive view lists it.
struct Entry {
  std::string id;
  std::string title;  // "" when untitled
  double created = 0;
  size_t chapters = 0;
  std::optional<std::string> firstImage;  // the first chapter image's name
  // The entry's "doc.json" cannot be read or decoded: it is listed, with
  // the time of its archiving as its date, so the user sees it is there,
  // but nothing of it is shown.
  bool unreadable = false;
};

// The address base of the images of archived document `id`: the image
// scheme serves "pagelark-image://archive/<id>/<image name>" from that
// document's images folder.
std::string imageBaseOf(std::string_view id);

// How long an entry that lacks its "doc.json" or one of its pictures counts
// as still arriving (a sync engine brings the files of a folder one by one)
// rather than damaged. An entry holding a sync engine's temporary file is
// arriving whatever its age.
inline constexpr double kArrivalSeconds = 600;

// The archived documents in `root`'s archive, newest first. An entry whose
// document cannot be read is listed as unreadable; one that is no folder of
// its own (a link) is left out, and so is one still arriving (see
// kArrivalSeconds), so that the view never shows a half-synced document.
// `now` is the time in seconds since the epoch.
std::vector<Entry> list(const files::Path& root, double now);

// A text that changes whenever an archive entry appears, goes, or has its
// document, title or pictures replaced: a cheap look for changes another
// program (a sync engine) made.
std::string fingerprint(const files::Path& root);

// The archived document `id` with its title. Fails with the no-such-file
// error (with its own Dutch text) when `id` is not an archive entry's name
// or has no folder, and with StoreError::unreadableDocument when its
// "doc.json" cannot be read.
struct Document {
  NoteDocument document;
  std::string title;
};
Result<Document> read(const files::Path& root, std::string_view id);

// The error of an id that names no archived document.
Error unknownEntry();

// The bridge forms.
Json toJson(const Entry& entry);
Json toJson(std::string_view id, const Document& document);

}  // namespace archive_library
}  // namespace pagelark
