#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace pagelark {

// The marks made on a chapter's picture. The chapter's `image` is then the
// picture the page rendered from `original` with `steps`; `original` stays
// in the store so that the edit can be reopened and changed, or undone.
struct ImageEdit {
  std::string original;
  // The page's list of steps as compact JSON text (an array). The native
  // side carries it without reading it.
  std::string steps;

  friend bool operator==(const ImageEdit&, const ImageEdit&) = default;
};

struct Chapter {
  std::string id;
  std::string html;
  std::string md;
  std::optional<std::string> image;
  std::optional<std::string> url;
  std::optional<std::string> pageTitle;
  // Optional in "doc.json" (key "edit": {"original": name, "steps": [...]}):
  // an app that does not know it reads the chapter with its edited picture.
  std::optional<ImageEdit> edit;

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

// The language the speech tool is told to expect. Automatic lets the tool
// detect it, which costs a second pass of its encoder.
enum class SpeechLanguage { automatic, dutch, english };

// The code the tool and "settings.json" use: "auto", "nl" or "en".
std::string_view languageCode(SpeechLanguage language);
std::optional<SpeechLanguage> languageFromCode(std::string_view code);

struct AppSettings {
  bool trashOriginals = false;
  // The page lookup may read the browsers' accessibility tree when their
  // extension does not answer. Optional in the file; off when missing.
  bool accessibilityLookup = false;
  // The folders the user chose to watch for screenshots, as absolute paths;
  // empty means the folder the desktop's screenshot tool saves into. Kept in
  // "settings.json" only when not empty, so older readers never see it.
  std::vector<std::string> screenshotFolders;
  // Optional keys of "settings.json", written only when they differ from
  // the default, so that a file without them keeps its old form.
  SpeechLanguage speechLanguage = SpeechLanguage::automatic;
  // The whisper.cpp tool the user chose (an absolute path); absent means the
  // standard places are searched.
  std::optional<std::string> speechTool;
  // Whether the text inside new screenshots is read in the background.
  // Optional in "settings.json" (key "recognizeText"): absent means on,
  // and it is written only when off.
  bool recognizeText = true;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

enum class StoreError {
  unreadableDocument,
  invalidImage,
  missingImage,
  invalidExport,
  // A save of a document that starting a new one archived or discarded.
  staleDocument,
  // Another Pagelark process has the same store open.
  storeInUse,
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

// "speechLanguage" and "speechTool" are read leniently: an unknown language
// code, a tool path that is not absolute or a value of another type reads as
// absent, so that a damaged speech setting never costs the other settings.

// Writing never emits null: absent optional fields are left out.
Json chapterToJson(const Chapter& chapter);
Json documentToJson(const NoteDocument& document);
Json settingsToJson(const AppSettings& settings);
std::string encodeDocument(const NoteDocument& document);
std::string encodeSettings(const AppSettings& settings);

}  // namespace pagelark
