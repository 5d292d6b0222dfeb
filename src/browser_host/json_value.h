#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagelark::browserlink {

// A small JSON value for the browser link's messages. The host must run
// with nothing but the C and C++ runtime, so it cannot use the app's JSON
// library; this one covers exactly what the messages need.
class JsonValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  JsonValue() = default;

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }
  bool isObject() const { return kind_ == Kind::Object; }

  bool boolean() const { return bool_; }
  double number() const { return number_; }
  const std::string& string() const { return string_; }
  const std::vector<JsonValue>& items() const { return items_; }

  // The member `key` of an object; nullptr when absent or not an object.
  const JsonValue* find(std::string_view key) const;

  // A whole number that a double holds exactly (|n| <= 2^53), or nothing.
  std::optional<int64_t> integer() const;

  // Parses one JSON text (surrounding white space allowed). Nesting deeper
  // than 32 levels and trailing text are refused; an unpaired surrogate
  // escape reads as U+FFFD.
  static std::optional<JsonValue> parse(std::string_view text);

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::map<std::string, JsonValue, std::less<>> members_;
};

// `text` as a JSON string literal, quotes included. Control characters are
// escaped; other bytes pass unchanged.
std::string quoteJson(std::string_view text);

}  // namespace pagelark::browserlink
