#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pagelark {

// Every JSON value in the program keeps its keys in insertion order, so
// what we write reads in the order the fields are declared.
using Json = nlohmann::ordered_json;

// Parses `text`; nothing when it is not one complete JSON value.
std::optional<Json> parseJson(std::string_view text);

// Compact JSON (no whitespace between tokens). Nothing when a string holds
// bytes that are not UTF-8.
std::optional<std::string> dumpJson(const Json& value);

}  // namespace pagelark
