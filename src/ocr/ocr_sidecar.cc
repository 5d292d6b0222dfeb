/*
 * Turns the recognised text of an image into JSON bytes and back, and keeps them in a file.
 * Writing passes validText before the JSON is built and then replaces the file atomically; reading
 * parses the capped bytes, checks each field's type and range in fromJson, and ends in the same
 * validText. Both directions therefore accept the same texts, and a change to a limit affects
 * files already stored as well as new ones.
 */
#include "ocr/ocr_sidecar.h"

#include <cerrno>
#include <cmath>

#include "base/capped_read.h"
#include "base/files.h"
#include "base/json.h"
#include "ocr/ocr_error.h"
#include "ocr/text_recognizer.h"

namespace pagelark::ocr {
namespace {

// The file is at most three levels deep; anything deeper is refused before
// the parser builds it.
constexpr std::size_t maxNesting = 4;

// Text inside words and the whole text: valid UTF-8 is already assured by
// the JSON parser; control characters other than line breaks are refused.
bool cleanText(const std::string& text, bool lineBreaksAllowed) {
  // The bytes must be unsigned: as signed char, the bytes of "é" would be negative, fall below
  // 0x20 and be refused.
  for (unsigned char c : text) {
    if (c == '\n' && lineBreaksAllowed) continue;
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Compares in 64 bits before narrowing, since 4294967297 cast first would become 1 and pass. A
// number with a fraction or exponent, such as 3.0, is not an integer here and is refused.
std::optional<std::uint32_t> unsignedField(const Json& object, const char* key, std::uint32_t limit) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned()) {
    std::uint64_t value = found->get<std::uint64_t>();
    if (value > limit) return std::nullopt;
    return std::uint32_t(value);
  }
  std::int64_t value = found->get<std::int64_t>();
  if (value < 0 || std::uint64_t(value) > limit) return std::nullopt;
  return std::uint32_t(value);
}

std::optional<std::string> stringField(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The box must lie wholly inside the image, touching edges allowed: in an image 100 wide, x 90
// with width 10 passes and x 91 does not. The sums are widened because x 4294967295 plus width 2
// would wrap to 1 in 32 bits.
bool validWord(const RecognizedWord& word, std::uint32_t width, std::uint32_t height) {
  return !word.text.empty() && word.text.size() <= maxWordBytes && cleanText(word.text, false) && word.width > 0 &&
         word.height > 0 && std::uint64_t(word.x) + word.width <= width &&
         std::uint64_t(word.y) + word.height <= height && word.confidence >= 0 && word.confidence <= 100;
}

bool validText(const RecognizedText& text) {
  if (text.imageWidth == 0 || text.imageHeight == 0 || text.imageWidth > maxRecognizedSide ||
      text.imageHeight > maxRecognizedSide || std::uint64_t(text.imageWidth) * text.imageHeight > maxRecognizedPixels) {
    return false;
  }
  // The languages must be named, but the whole text and the word list may be empty: an image
  // without any text is a valid result.
  if (text.languages.empty() || text.languages.size() > 64 || !cleanText(text.languages, false)) return false;
  if (text.text.size() > maxSidecarTextBytes || !cleanText(text.text, true)) return false;
  if (text.words.size() > maxSidecarWords) return false;
  for (const RecognizedWord& word : text.words) {
    if (!validWord(word, text.imageWidth, text.imageHeight)) return false;
  }
  return true;
}

std::optional<RecognizedText> fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto version = json.find("version");
  // The version must match exactly, so raising sidecarVersion makes every file stored before
  // unreadable.
  if (version == json.end() || !version->is_number_integer() || *version != sidecarVersion) return std::nullopt;
  RecognizedText text;
  std::optional<std::uint32_t> width = unsignedField(json, "width", maxRecognizedSide);
  std::optional<std::uint32_t> height = unsignedField(json, "height", maxRecognizedSide);
  std::optional<std::string> languages = stringField(json, "languages");
  std::optional<std::string> whole = stringField(json, "text");
  auto words = json.find("words");
  if (!width || !height || !languages || !whole || words == json.end() || !words->is_array()) return std::nullopt;
  // Checked before the reserve and the loop, so that an oversized list costs no further memory.
  if (words->size() > maxSidecarWords) return std::nullopt;
  text.imageWidth = *width;
  text.imageHeight = *height;
  text.languages = std::move(*languages);
  text.text = std::move(*whole);
  text.words.reserve(words->size());
  for (const Json& item : *words) {
    if (!item.is_object()) return std::nullopt;
    std::optional<std::string> wordText = stringField(item, "text");
    std::optional<std::uint32_t> x = unsignedField(item, "x", maxRecognizedSide);
    std::optional<std::uint32_t> y = unsignedField(item, "y", maxRecognizedSide);
    std::optional<std::uint32_t> w = unsignedField(item, "width", maxRecognizedSide);
    std::optional<std::uint32_t> h = unsignedField(item, "height", maxRecognizedSide);
    std::optional<std::uint32_t> confidence = unsignedField(item, "confidence", 100);
    // One bad word refuses the whole text; no partial list is returned.
    if (!wordText || !x || !y || !w || !h || !confidence) return std::nullopt;
    text.words.push_back(RecognizedWord{std::move(*wordText), *x, *y, *w, *h, int(*confidence)});
  }
  // The fields were checked one by one; this adds what they must satisfy together, such as boxes
  // within the image and the total of pixels.
  if (!validText(text)) return std::nullopt;
  return text;
}

}  // namespace

std::string sidecarFileName(std::string_view imageName) { return std::string(imageName) + ".json"; }

std::optional<std::filesystem::path> sidecarFileIn(const std::filesystem::path& documentFolder,
                                                   std::string_view imageName) {
  // The explicit length 3 keeps the NUL in the searched set, as the literal would otherwise end
  // before it. Without separators the name cannot lead out of the sidecar folder.
  if (imageName.empty() || imageName.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t dot = imageName.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string ext(imageName.substr(dot + 1));
  // Lowers ASCII letters only, whatever the locale, and only in this copy: "shot.PNG" is accepted
  // and gives "shot.PNG.json". Keeping the extension gives "a.png" and "a.jpg" separate sidecars.
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (ext != "png" && ext != "jpg" && ext != "jpeg") return std::nullopt;
  return documentFolder / std::string(sidecarFolderName) / sidecarFileName(imageName);
}

std::optional<std::string> encodeSidecar(const RecognizedText& text) {
  if (!validText(text)) return std::nullopt;
  Json words = Json::array();
  for (const RecognizedWord& word : text.words) {
    words.push_back({{"text", word.text},
                     {"x", word.x},
                     {"y", word.y},
                     {"width", word.width},
                     {"height", word.height},
                     {"confidence", word.confidence}});
  }
  Json json = {{"version", sidecarVersion},  {"languages", text.languages}, {"width", text.imageWidth},
               {"height", text.imageHeight}, {"text", text.text},           {"words", std::move(words)}};
  std::optional<std::string> bytes = dumpJson(json);
  // Escaping and the word list can push the JSON over the cap although the text passed its own
  // limit; such a file would be refused on reading, so it is not produced.
  if (!bytes || bytes->size() > maxSidecarBytes) return std::nullopt;
  return bytes;
}

Result<RecognizedText> decodeSidecar(std::string_view bytes) {
  if (bytes.size() > maxSidecarBytes) return ocrError(OcrError::invalidSidecar);
  std::optional<Json> json = parseJson(bytes, maxNesting);
  if (!json) return ocrError(OcrError::invalidSidecar);
  std::optional<RecognizedText> text = fromJson(*json);
  if (!text) return ocrError(OcrError::invalidSidecar);
  return std::move(*text);
}

Status writeSidecar(const std::filesystem::path& file, const RecognizedText& text) {
  std::optional<std::string> bytes = encodeSidecar(text);
  // Encoding comes first, so a refused text leaves neither a new folder nor a changed file.
  if (!bytes) return ocrError(OcrError::invalidSidecar);
  if (Status made = files::createDirectories(file.parent_path()); !made) return made;
  return files::writeFileAtomic(file, *bytes);
}

Result<RecognizedText> readSidecar(const std::filesystem::path& file) {
  Result<std::string> bytes = files::readFileCapped(file, maxSidecarBytes);
  if (!bytes) {
    int code = bytes.error().code();
    // These codes mean that something is there but cannot be a sidecar, for example a file over
    // the cap (EFBIG) or a directory (EISDIR). Other codes, such as ENOENT, are passed on
    // unchanged, so a caller can tell an absent sidecar from a damaged one.
    if (code == EFBIG || code == ELOOP || code == EINVAL || code == EISDIR) {
      return ocrError(OcrError::invalidSidecar);
    }
    return bytes.error();
  }
  return decodeSidecar(*bytes);
}

}  // namespace pagelark::ocr
