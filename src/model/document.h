#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace pagelark {

struct Chapter {
  std::string id;
  std::string html;
  std::string md;
  std::optional<std::string> image;
  std::optional<std::string> url;
  std::optional<std::string> pageTitle;

  friend bool operator==(const Chapter&, const Chapter&) = default;
};

struct NoteDocument {
  // Milliseconds since 1970-01-01 UTC, usually with a fraction.
  double created = 0;
  std::vector<Chapter> chapters;

  // A document created now, without chapters.
  static NoteDocument empty();

  friend bool operator==(const NoteDocument&, const NoteDocument&) = default;
};

struct AppSettings {
  bool trashOriginals = false;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

enum class StoreError {
  unreadableDocument,
  invalidImage,
  missingImage,
  invalidExport,
};

// The fixed Dutch message of each case.
std::string_view messageOf(StoreError error);
Error makeError(StoreError error);
bool isStoreError(const Error& error, StoreError which);

// The error of a JSON text or value that does not have the expected shape.
Error decodingError();

// Reading follows one rule for both files: a required key that is missing,
// null or of another type makes the whole value unreadable; an optional key
// that is null reads as absent, one of another type is unreadable; unknown
// keys are ignored.
Result<NoteDocument> decodeDocument(std::string_view bytes);
Result<NoteDocument> documentFromJson(const Json& value);
Result<AppSettings> decodeSettings(std::string_view bytes);
Result<AppSettings> settingsFromJson(const Json& value);

// Writing never emits null: absent optional fields are left out.
Json chapterToJson(const Chapter& chapter);
Json documentToJson(const NoteDocument& document);
Json settingsToJson(const AppSettings& settings);
std::string encodeDocument(const NoteDocument& document);
std::string encodeSettings(const AppSettings& settings);

}  // namespace pagelark
