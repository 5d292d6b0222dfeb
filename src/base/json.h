#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pagelark {

// Every JSON value in the program keeps its keys in insertion order, so
// what we write reads in the order the fields are declared.
using Json = nlohmann::ordered_json;

// The deepest nesting a JSON text may have unless the caller says
// otherwise: far beyond any file or message of ours, far below what the
// recursive copy, comparison and printing of a value can survive.
inline constexpr std::size_t kMaxJsonNesting = 64;

// Parses `text`; nothing when it is not one complete JSON value, or when it
// nests arrays and objects more than `maxNesting` levels deep (a scalar is
// 0 levels deep, [] and {} are 1). The depth is checked while the text is
// read, so no value deeper than that is ever built.
std::optional<Json> parseJson(std::string_view text, std::size_t maxNesting = kMaxJsonNesting);

// Like parseJson, but an array or object deeper than `maxNesting` reads as
// null instead of failing the whole text, and `pruned` says whether that
// happened: for a caller that must still answer a message it refuses.
std::optional<Json> parseJsonPruned(std::string_view text, std::size_t maxNesting, bool& pruned);

// True when `value` nests arrays and objects more than `levels` deep (a
// scalar is 0 levels deep, [] and {} are 1). It walks without recursion,
// so it is safe on any depth; copying or printing such a value is not.
bool nestedDeeperThan(const Json& value, std::size_t levels);

// Compact JSON (no whitespace between tokens). Nothing when a string holds
// bytes that are not UTF-8.
std::optional<std::string> dumpJson(const Json& value);

}  // namespace pagelark
