#include "model/document_title.h"

#include "base/capped_read.h"
#include "base/json.h"
#include "model/document.h"

namespace pagelark {
namespace {

// Room for the longest title with every character escaped, and the key.
constexpr size_t kMaxTitleFileBytes = 16 * 1024;

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF) and holds no C0 control character or DEL.
bool isCleanUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return false;
      ++i;
      continue;
    }
    size_t length;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // C1 controls (U+0080 to U+009F) are no more welcome in a title than C0.
    if (cp >= 0x80 && cp <= 0x9F) return false;
    i += length;
  }
  return true;
}

}  // namespace

bool isValidDocumentTitle(std::string_view title) { return title.size() <= kMaxTitleBytes && isCleanUtf8(title); }

Result<std::string> decodeDocumentTitle(std::string_view bytes) {
  std::optional<Json> value = parseJson(bytes);
  if (!value || !value->is_object()) return decodingError();
  auto title = value->find("title");
  if (title == value->end() || !title->is_string()) return decodingError();
  std::string text = title->get<std::string>();
  if (!isValidDocumentTitle(text)) return decodingError();
  return text;
}

std::optional<std::string> encodeDocumentTitle(std::string_view title) {
  if (!isValidDocumentTitle(title)) return std::nullopt;
  return dumpJson(Json{{"title", std::string(title)}});
}

std::optional<std::string> readDocumentTitle(const files::Path& folder) {
  Result<std::string> bytes = files::readFileCapped(folder / kTitleFileName, kMaxTitleFileBytes);
  if (!bytes) return std::nullopt;
  Result<std::string> title = decodeDocumentTitle(*bytes);
  if (!title) return std::nullopt;
  return std::move(title).value();
}

Status writeDocumentTitle(const files::Path& folder, std::string_view title) {
  std::optional<std::string> bytes = encodeDocumentTitle(title);
  if (!bytes) return decodingError();
  return files::writeFileAtomic(folder / kTitleFileName, *bytes);
}

}  // namespace pagelark
