#include "model/document.h"

#include <memory>

#include "model/document_encoder.h"

#include <cmath>

#include <glib.h>

#include "base/clock.h"
#include "base/texts.h"
#include "text/json_string.h"

namespace pagelark {
namespace {

// Reads a required string; false when it is missing or not a string.
bool readRequired(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get_ref<const std::string&>();
  return true;
}

// Reads an optional string: missing or null is absent, another type fails.
bool readOptional(const Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    out.reset();
    return true;
  }
  if (!it->is_string()) return false;
  out = it->get_ref<const std::string&>();
  return true;
}

// The most steps one edit keeps; the page offers undo, not an endless log.
constexpr std::size_t kMaxEditSteps = 1000;

// Reads the optional "edit" object: absent or null is no edit; an object
// needs a text "original" and an array "steps" of objects. Anything else
// makes the chapter unreadable, as for every optional key of another type.
bool readEdit(const Json& object, std::optional<ImageEdit>& out) {
  out.reset();
  auto it = object.find("edit");
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  ImageEdit edit;
  auto steps = it->find("steps");
  if (!readRequired(*it, "original", edit.original) || steps == it->end() || !steps->is_array() ||
      steps->size() > kMaxEditSteps) {
    return false;
  }
  for (const Json& step : *steps) {
    if (!step.is_object()) return false;
  }
  edit.steps = steps->dump(-1, ' ', false, Json::error_handler_t::replace);
  out = std::move(edit);
  return true;
}

bool readChapter(const Json& value, Chapter& chapter) {
  return value.is_object() && readRequired(value, "id", chapter.id) && readRequired(value, "html", chapter.html) &&
         readRequired(value, "md", chapter.md) && readOptional(value, "image", chapter.image) &&
         readOptional(value, "url", chapter.url) && readOptional(value, "pageTitle", chapter.pageTitle) &&
         readEdit(value, chapter.edit);
}

}  // namespace

NoteDocument NoteDocument::empty() { return NoteDocument{nowMilliseconds(), {}}; }

std::string_view messageOf(StoreError error) {
  switch (error) {
    case StoreError::unreadableDocument:
      return texts::unreadableDocument;
    case StoreError::invalidImage:
      return texts::invalidImage;
    case StoreError::missingImage:
      return texts::missingImage;
    case StoreError::invalidExport:
      return texts::invalidExport;
    case StoreError::staleDocument:
      return texts::staleDocument;
    case StoreError::storeInUse:
      return texts::storeInUse;
  }
  return {};
}

Error makeError(StoreError error) { return Error(ErrorDomain::store, int(error), std::string(messageOf(error))); }

bool isStoreError(const Error& error, StoreError which) {
  return error.domain() == ErrorDomain::store && error.code() == int(which);
}

Error decodingError() { return Error(ErrorDomain::json, 1, std::string(texts::undecodableData)); }

Result<NoteDocument> documentFromJson(const Json& value) {
  if (!value.is_object()) return decodingError();
  auto created = value.find("created");
  // A number too large for a double cannot be written back as JSON.
  if (created == value.end() || !created->is_number()) return decodingError();
  NoteDocument document;
  document.created = created->get<double>();
  if (!std::isfinite(document.created)) return decodingError();
  auto chapters = value.find("chapters");
  if (chapters == value.end() || !chapters->is_array()) return decodingError();
  document.chapters.reserve(chapters->size());
  for (const Json& item : *chapters) {
    Chapter chapter;
    if (!readChapter(item, chapter)) return decodingError();
    document.chapters.push_back(std::move(chapter));
  }
  return document;
}

Result<NoteDocument> decodeDocument(std::string_view bytes) {
  std::optional<Json> value = parseJson(bytes);
  if (!value) return decodingError();
  return documentFromJson(*value);
}

std::string_view languageCode(SpeechLanguage language) {
  switch (language) {
    case SpeechLanguage::dutch:
      return "nl";
    case SpeechLanguage::english:
      return "en";
    case SpeechLanguage::automatic:
      break;
  }
  return "auto";
}

std::optional<SpeechLanguage> languageFromCode(std::string_view code) {
  for (SpeechLanguage language : {SpeechLanguage::automatic, SpeechLanguage::dutch, SpeechLanguage::english}) {
    if (code == languageCode(language)) return language;
  }
  return std::nullopt;
}

namespace {

// A chosen tool is kept as an absolute path without NUL bytes.
bool isAbsoluteToolPath(const std::string& path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

}  // namespace

Result<AppSettings> settingsFromJson(const Json& value) {
  if (!value.is_object()) return decodingError();
  auto trash = value.find("trashOriginals");
  if (trash == value.end() || !trash->is_boolean()) return decodingError();
  AppSettings settings;
  settings.trashOriginals = trash->get<bool>();
  if (auto a11y = value.find("accessibilityLookup"); a11y != value.end() && a11y->is_boolean()) {
    settings.accessibilityLookup = a11y->get<bool>();
  }
  // An optional key: a value of another shape is ignored, not fatal, so a
  // damaged list never costs the user the other settings.
  if (auto folders = value.find("screenshotFolders"); folders != value.end() && folders->is_array()) {
    for (const Json& folder : *folders) {
      if (folder.is_string() && folder.get<std::string>().starts_with('/')) {
        settings.screenshotFolders.push_back(folder.get<std::string>());
      }
    }
  }
  auto language = value.find("speechLanguage");
  if (language != value.end() && language->is_string()) {
    std::optional<SpeechLanguage> known = languageFromCode(language->get_ref<const std::string&>());
    settings.speechLanguage = known.value_or(SpeechLanguage::automatic);
  }
  auto tool = value.find("speechTool");
  if (tool != value.end() && tool->is_string() && isAbsoluteToolPath(tool->get_ref<const std::string&>())) {
    settings.speechTool = tool->get<std::string>();
  }
  auto recognize = value.find("recognizeText");
  if (recognize != value.end() && !recognize->is_null()) {
    if (!recognize->is_boolean()) return decodingError();
    settings.recognizeText = recognize->get<bool>();
  }
  return settings;
}

Result<AppSettings> decodeSettings(std::string_view bytes) {
  std::optional<Json> value = parseJson(bytes);
  if (!value) return decodingError();
  return settingsFromJson(*value);
}

Json chapterToJson(const Chapter& chapter) {
  Json object = Json::object();
  object["id"] = chapter.id;
  object["html"] = chapter.html;
  object["md"] = chapter.md;
  if (chapter.image) object["image"] = *chapter.image;
  if (chapter.url) object["url"] = *chapter.url;
  if (chapter.pageTitle) object["pageTitle"] = *chapter.pageTitle;
  if (chapter.edit) {
    std::optional<Json> steps = parseJson(chapter.edit->steps);
    object["edit"] = Json{{"original", chapter.edit->original}, {"steps", steps ? *steps : Json::array()}};
  }
  return object;
}

Json documentToJson(const NoteDocument& document) {
  Json chapters = Json::array();
  for (const Chapter& chapter : document.chapters) chapters.push_back(chapterToJson(chapter));
  Json object = Json::object();
  object["created"] = document.created;
  object["chapters"] = std::move(chapters);
  return object;
}

Json settingsToJson(const AppSettings& settings) {
  Json object = Json::object();
  object["trashOriginals"] = settings.trashOriginals;
  // Written only when on, so that the file stays as it was for everyone
  // who never turns it on.
  if (settings.accessibilityLookup) object["accessibilityLookup"] = true;
  if (!settings.screenshotFolders.empty()) object["screenshotFolders"] = settings.screenshotFolders;
  if (settings.speechLanguage != SpeechLanguage::automatic) {
    object["speechLanguage"] = languageCode(settings.speechLanguage);
  }
  if (settings.speechTool) object["speechTool"] = *settings.speechTool;
  // Written only when switched off, so that files and replies of every
  // other user stay as they were.
  if (!settings.recognizeText) object["recognizeText"] = false;
  return object;
}

// Strings that came through decoding are valid UTF-8; anything else is
// written with replacement characters rather than failing the save.
static std::string dumpLenient(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// Appends `text` as a JSON string. Valid UTF-8 is copied in runs, with only
// quotes, backslashes and control characters escaped; text that is not
// valid UTF-8 goes through the lenient serializer, which writes replacement
// characters. This is the hot path of every save.
void appendString(std::string& out, std::string_view text) {
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
    out += dumpLenient(Json(std::string(text)));
    return;
  }
  text::appendJsonString(out, text);
}

void appendField(std::string& out, std::string_view key, std::string_view value) {
  out += ",\"";
  out += key;
  out += "\":";
  appendString(out, value);
}

void appendChapter(std::string& out, const Chapter& chapter) {
  out += "{\"id\":";
  appendString(out, chapter.id);
  appendField(out, "html", chapter.html);
  appendField(out, "md", chapter.md);
  if (chapter.image) appendField(out, "image", *chapter.image);
  if (chapter.url) appendField(out, "url", *chapter.url);
  if (chapter.pageTitle) appendField(out, "pageTitle", *chapter.pageTitle);
  if (chapter.edit) {
    out += ",\"edit\":{\"original\":";
    appendString(out, chapter.edit->original);
    // The steps were written by the JSON serializer when they were read.
    out += ",\"steps\":";
    out += chapter.edit->steps.empty() ? std::string_view("[]") : std::string_view(chapter.edit->steps);
    out += '}';
  }
  out += '}';
}

}  // namespace

std::string encodeDocument(const NoteDocument& document) {
  size_t estimate = 64;
  for (const Chapter& c : document.chapters) {
    estimate += 64 + c.id.size() + c.html.size() + c.md.size() + c.image.value_or("").size() +
                c.url.value_or("").size() + c.pageTitle.value_or("").size();
  }
  std::string out;
  out.reserve(estimate + estimate / 8);
  out += "{\"created\":";
  out += Json(document.created).dump();
  out += ",\"chapters\":[";
  bool first = true;
  for (const Chapter& chapter : document.chapters) {
    if (!first) out += ',';
    first = false;
    appendChapter(out, chapter);
  }
  out += "]}";
  return out;
}

std::string encodeSettings(const AppSettings& settings) { return dumpLenient(settingsToJson(settings)); }

}  // namespace pagelark

namespace pagelark {

std::string_view DocumentEncoder::encode(const NoteDocument& document) {
  ++use_;
  out_.clear();
  out_ += "{\"created\":";
  out_ += Json(document.created).dump();
  out_ += ",\"chapters\":[";
  bool first = true;
  for (const Chapter& chapter : document.chapters) {
    if (!first) out_ += ',';
    first = false;
    auto found = kept_.find(std::string_view(chapter.id));
    if (found == kept_.end()) {
      found = kept_.emplace(chapter.id, Encoded{chapter, {}, 0}).first;
      appendChapter(found->second.text, chapter);
    } else if (found->second.use == use_) {
      appendChapter(out_, chapter);
      continue;
    } else if (!(found->second.chapter == chapter)) {
      found->second.chapter = chapter;
      found->second.text.clear();
      appendChapter(found->second.text, chapter);
    }
    found->second.use = use_;
    out_ += found->second.text;
  }
  out_ += "]}";
  std::erase_if(kept_, [this](const auto& entry) { return entry.second.use != use_; });
  return out_;
}

}  // namespace pagelark
