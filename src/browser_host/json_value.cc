/*
 * Turns JSON text into a tree of JsonValue and gives checked access to it. JsonValue::parse runs a
 * JsonParser over the text: document() reads one value by recursive descent, and the parse
 * functions share the text and one position that moves forward as they accept characters. Each
 * reports failure by returning false, which travels up until document() drops the half-filled tree
 * and returns nothing. Writing covers string literals only.
 */
#include "browser_host/json_value.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "text/json_string.h"

namespace pagelark::browserlink {

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  // The pointer leads into this object's own map, so it holds only while this JsonValue lives and
  // the member stays in place.
  auto it = members_.find(key);
  return it == members_.end() ? nullptr : &it->second;
}

std::optional<int64_t> JsonValue::integer() const {
  // These tests must come before the cast, since converting a double outside the range of int64_t
  // is undefined. 1e3 gives 1000, while 1.5 gives nothing.
  if (kind_ != Kind::Number || std::trunc(number_) != number_ || std::fabs(number_) > 9007199254740992.0) {
    return std::nullopt;
  }
  return static_cast<int64_t>(number_);
}

// On entry to a parse function pos_ stands on the first character of its construct, on success
// just past the last. The text is only viewed and must outlive the parser; the values own their
// strings.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> document() {
    JsonValue value;
    if (!parseValue(value, 0)) return std::nullopt;
    skipSpace();
    // Anything left after the value refuses the text, so "true x" fails here although its first
    // word parsed.
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  static constexpr int maxDepth = 32;

  void skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    // substr throws when pos_ is past the end, so every advance must keep pos_ at or below the
    // size. A tail shorter than the word just compares unequal.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool parseValue(JsonValue& out, int depth) {
    // Bounds the recursion, and so the stack that hostile nesting could use. The outermost value
    // has depth 0 and each member or item adds one.
    if (depth > maxDepth) return false;
    skipSpace();
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == '{') return parseObject(out, depth);
    if (c == '[') return parseArray(out, depth);
    if (c == '"') {
      out.kind_ = JsonValue::Kind::String;
      return parseString(out.string_);
    }
    if (literal("true")) {
      out.kind_ = JsonValue::Kind::Bool;
      out.bool_ = true;
      return true;
    }
    // Here and for null the defaults supply the rest, so `out` must arrive freshly constructed.
    if (literal("false")) {
      out.kind_ = JsonValue::Kind::Bool;
      return true;
    }
    if (literal("null")) return true;
    return parseNumber(out);
  }

  bool parseObject(JsonValue& out, int depth) {
    out.kind_ = JsonValue::Kind::Object;
    ++pos_;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      skipSpace();
      std::string key;
      // After a comma the loop comes back here and demands a quote, which is why {"a":1,} is
      // refused.
      if (pos_ >= text_.size() || text_[pos_] != '"' || !parseString(key)) return false;
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return false;
      ++pos_;
      JsonValue member;
      if (!parseValue(member, depth + 1)) return false;
      // A repeated key keeps its last value: {"a":1,"a":2} yields 2.
      out.members_.insert_or_assign(std::move(key), std::move(member));
      skipSpace();
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      if (text_[pos_] != ',') return false;
      ++pos_;
    }
  }

  bool parseArray(JsonValue& out, int depth) {
    out.kind_ = JsonValue::Kind::Array;
    ++pos_;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      JsonValue item;
      // For [1,] this call meets the bracket, falls through to parseNumber and fails for want of a
      // digit.
      if (!parseValue(item, depth + 1)) return false;
      out.items_.push_back(std::move(item));
      skipSpace();
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      if (text_[pos_] != ',') return false;
      ++pos_;
    }
  }

  bool hex4(uint32_t& out) {
    if (pos_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Expects a code point that is no surrogate; parseUnicodeEscape sees to that. U+20AC takes the
  // three-byte branch and becomes E2 82 AC.
  static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The character a one-letter escape stands for; 0 when there is none.
  static char escaped(char e) {
    switch (e) {
      case '"':
      case '\\':
      case '/':
        return e;
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return 0;
    }
  }

  // Reads the four hex digits after "\u" and appends the character.
  bool parseUnicodeEscape(std::string& out) {
    uint32_t cp;
    if (!hex4(cp)) return false;
    // A page title may hold half of a surrogate pair (JavaScript
    // strings allow it). It becomes U+FFFD rather than costing the
    // whole message, which would leave the previous page on record.
    if (cp >= 0xD800 && cp < 0xDC00) {
      size_t rewind = pos_;
      uint32_t low;
      if (literal("\\u") && hex4(low) && low >= 0xDC00 && low < 0xE000) {
        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else {
        pos_ = rewind;
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
    return true;
  }

  bool parseString(std::string& out) {
    ++pos_;  // the opening quote
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      // Raw control characters must be escaped in JSON. The cast matters where char is signed:
      // bytes of 0x80 and up would be negative there and be refused too.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      char e = text_[pos_++];
      if (e == 'u') {
        if (!parseUnicodeEscape(out)) return false;
      } else if (char plain = escaped(e)) {
        out += plain;
      } else {
        return false;
      }
    }
    return false;
  }

  // Walks the number by hand first, because from_chars alone would also take forms such as "inf"
  // or "1." that JSON does not have. The walk also fixes where the number ends.
  bool parseNumber(JsonValue& out) {
    size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (!digits()) return false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
    }
    // from_chars, unlike strtod, ignores the locale the app may have set.
    out.kind_ = JsonValue::Kind::Number;
    auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, out.number_);
    // The conversion must use exactly the characters walked over. A number too large for a double,
    // such as 1e999, is refused rather than read as infinity.
    return error == std::errc() && end == text_.data() + pos_ && std::isfinite(out.number_);
  }

  std::string_view text_;
  size_t pos_ = 0;
};

std::optional<JsonValue> JsonValue::parse(std::string_view text) { return JsonParser(text).document(); }

std::string quoteJson(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; escapes may make it grow further.
  out.reserve(text.size() + 2);
  text::appendJsonString(out, text);
  return out;
}

}  // namespace pagelark::browserlink
