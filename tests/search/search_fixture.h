/*
 * Builds the chapters and on-disk document folders that the search tests use as input, written
 * with the program's own encoder and title writer so that the code under test reads the real
 * format.
 */
#pragma once

#include <string>
#include <vector>

#include "model/document.h"
#include "model/document_title.h"
#include "test_support.h"

namespace pagelark::search::testing {

// An empty url or pageTitle leaves the optional field unset instead of storing an empty string.
inline Chapter chapter(std::string id, std::string html, std::string url = "", std::string pageTitle = "") {
  Chapter c{std::move(id), std::move(html), "", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (!url.empty()) c.url = std::move(url);
  if (!pageTitle.empty()) c.pageTitle = std::move(pageTitle);
  return c;
}

// Writes a document folder as the store does: "doc.json", and "title.json"
// when a title is given.
inline void writeDocumentFolder(const files::Path& folder, double created, std::vector<Chapter> chapters,
                                const std::string& title = "") {
  std::filesystem::create_directories(folder / "images");
  NoteDocument document{created, std::move(chapters)};
  ASSERT_TRUE(files::writeFileAtomic(folder / "doc.json", encodeDocument(document)).ok());
  // Without a title nothing is removed, so a "title.json" from an earlier call on the same folder
  // stays.
  if (!title.empty()) {
    ASSERT_TRUE(writeDocumentTitle(folder, title).ok());
  }
}

inline const char* kEntryA = "1765000000-0A1B2C3D-0000-4000-8000-00000000000A";
inline const char* kEntryB = "1765100000-0A1B2C3D-0000-4000-8000-00000000000B";

}  // namespace pagelark::search::testing
