/*
 * Tests the JSON reader's nesting limit and its round trip through dumpJson. parseJson refuses
 * text nested too deeply, while parseJsonPruned puts null where the too deep part stood and
 * reports that through its flag.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace pagelark {
namespace {

std::string nestedArrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Sixty thousand levels followed by another key: the value the parser used
// to build was freed and copied recursively and overflowed the stack.
std::string deepThenAnotherKey(size_t levels) { return "{\"a\":" + nestedArrays(levels) + ",\"b\":1}"; }

TEST(Json, NestingIsJudgedWhileReading) {
  struct Case {
    const char* what;
    std::string text;
    size_t maxNesting;
    bool parses;
  };
  // Open containers are counted, the root included: {"a":{"b":{}}} has three, so it fails at 2 and
  // parses at 3.
  const Case cases[] = {
      {"a scalar", "3", 0, true},
      {"at the limit", nestedArrays(64), 64, true},
      {"one level more", nestedArrays(65), 64, false},
      {"objects count like arrays", "{\"a\":{\"b\":{}}}", 2, false},
      {"objects at the limit", "{\"a\":{\"b\":{}}}", 3, true},
      {"brackets inside strings do not count", "[\"[[[[{{{{\\\"]]]\"]", 1, true},
      {"sixty thousand levels and another key", deepThenAnotherKey(60000), 64, false},
      {"two hundred thousand unclosed levels", std::string(200000, '['), 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parseJson(c.text, c.maxNesting).has_value(), c.parses);
  }
}

TEST(Json, ParsedValuesKeepEverythingTheyHold) {
  std::optional<Json> value = parseJson(R"({"b":[1,2.5,"x",true,null,{"c":{}}],"a":-3,"b2":18446744073709551615})");
  ASSERT_TRUE(value);
  // Keys stay in the order read, and 18446744073709551615, the largest unsigned 64-bit number,
  // must not be rounded to a double.
  EXPECT_EQ(dumpJson(*value), R"({"b":[1,2.5,"x",true,null,{"c":{}}],"a":-3,"b2":18446744073709551615})");
  // A repeated key keeps its last value, in its first place.
  EXPECT_EQ(dumpJson(*parseJson(R"({"k":1,"j":2,"k":3})")), R"({"k":3,"j":2})");
  for (const char* broken : {"", "[", "{\"a\":}", "[1,]", "\"\\x\"", "1 2", "[]]", "{\"a\" 1}", "\"\xff\""}) {
    EXPECT_FALSE(parseJson(broken)) << broken;
  }
}

TEST(Json, PruningLeavesOutTooDeepValuesAndSaysSo) {
  bool pruned = false;
  std::optional<Json> value = parseJsonPruned(deepThenAnotherKey(60000), 2, pruned);
  ASSERT_TRUE(value);
  EXPECT_TRUE(pruned);
  // The object is level 1 and the outer array level 2; the next array would be level 3 and becomes
  // null, yet b is still read.
  EXPECT_EQ(dumpJson(*value), R"({"a":[null],"b":1})");
  value = parseJsonPruned(R"({"id":7,"body":[[1]]})", 3, pruned);
  ASSERT_TRUE(value);
  // The flag was still true from the call before, so the parser has to clear it.
  EXPECT_FALSE(pruned);
  EXPECT_EQ((*value)["body"], Json::array({Json::array({1})}));
  // Pruning forgives depth only; the stray x still fails the text.
  EXPECT_FALSE(parseJsonPruned(nestedArrays(10) + "x", 2, pruned));
}

}  // namespace
}  // namespace pagelark
