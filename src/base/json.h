#pragma once

#include <nlohmann/json.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pagelark {

// Every JSON value in the program keeps its keys in insertion order, so
// what we write reads in the order the fields are declared.
using Json = nlohmann::ordered_json;

// Parses `text`; nothing when it is not one complete JSON value.
std::optional<Json> parseJson(std::string_view text);

// True when `value` nests arrays and objects more than `levels` deep (a
// scalar is 0 levels deep, [] and {} are 1). It walks without recursion,
// so it is safe on any depth; copying or printing such a value is not.
bool nestedDeeperThan(const Json& value, std::size_t levels);

// Compact JSON (no whitespace between tokens). Nothing when a string holds
// bytes that are not UTF-8.
std::optional<std::string> dumpJson(const Json& value);

}  // namespace pagelark
