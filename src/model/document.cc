#include "model/document.h"

#include <cmath>

#include <glib.h>

#include "base/clock.h"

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

bool readChapter(const Json& value, Chapter& chapter) {
  return value.is_object() && readRequired(value, "id", chapter.id) &&
         readRequired(value, "html", chapter.html) && readRequired(value, "md", chapter.md) &&
         readOptional(value, "image", chapter.image) && readOptional(value, "url", chapter.url) &&
         readOptional(value, "pageTitle", chapter.pageTitle);
}

}  // namespace

NoteDocument NoteDocument::empty() { return NoteDocument{nowMilliseconds(), {}}; }

std::string_view messageOf(StoreError error) {
  switch (error) {
    case StoreError::unreadableDocument:
      return "Het bewaarde document kan niet worden gelezen. Pagelark overschrijft het niet.";
    case StoreError::invalidImage:
      return "Kies een geldige PNG- of JPEG-afbeelding.";
    case StoreError::missingImage:
      return "Een afbeelding ontbreekt. Het bestaande exportbestand blijft bewaard.";
    case StoreError::invalidExport:
      return "Dit document kan niet veilig worden geëxporteerd.";
  }
  return {};
}

Error makeError(StoreError error) {
  return Error(ErrorDomain::store, int(error), std::string(messageOf(error)));
}

bool isStoreError(const Error& error, StoreError which) {
  return error.domain() == ErrorDomain::store && error.code() == int(which);
}

Error decodingError() {
  return Error(ErrorDomain::json, 1,
               "De gegevens kunnen niet worden gelezen, omdat ze niet de juiste indeling hebben.");
}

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

Result<AppSettings> settingsFromJson(const Json& value) {
  if (!value.is_object()) return decodingError();
  auto trash = value.find("trashOriginals");
  if (trash == value.end() || !trash->is_boolean()) return decodingError();
  return AppSettings{trash->get<bool>()};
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
  return object;
}

// Strings that came through decoding are valid UTF-8; anything else is
// written with replacement characters rather than failing the save.
static std::string dumpLenient(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

void appendField(std::string& out, std::string_view key, std::string_view value) {
  out += ",\"";
  out += key;
  out += "\":";
  appendString(out, value);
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
    out += "{\"id\":";
    appendString(out, chapter.id);
    appendField(out, "html", chapter.html);
    appendField(out, "md", chapter.md);
    if (chapter.image) appendField(out, "image", *chapter.image);
    if (chapter.url) appendField(out, "url", *chapter.url);
    if (chapter.pageTitle) appendField(out, "pageTitle", *chapter.pageTitle);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string encodeSettings(const AppSettings& settings) {
  return dumpLenient(settingsToJson(settings));
}

}  // namespace pagelark
