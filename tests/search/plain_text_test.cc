/*
 * Runs two conversions through tables of named cases: HTML to the plain text that gets searched,
 * and typed search text to a quoted match expression. Each table row feeds one parameterized test
 * that compares the whole result, so a case pins the exact output, including line breaks and
 * quotes. A separate test covers the limits on long input, where the result is checked for what it
 * holds and for its size.
 */
#include "search/plain_text.h"

#include <gtest/gtest.h>

#include "search/match_expression.h"

namespace pagelark::search {
namespace {

// The name also becomes the test's suffix through the lambda at the instantiation, so it has to be
// unique in its table and made of letters and digits.
struct TextCase {
  const char* name;
  std::string html;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
// fields.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class PlainText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PlainText, KeepsOnlyTheReadableText) { EXPECT_EQ(plainTextOfHtml(GetParam().html), GetParam().text); }

// The split literals in the control character and UTF-8 cases are needed: a hex escape takes every
// hex digit after it, so "\x01b" would be one escape and not a byte followed by the letter b.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainText,
    ::testing::Values(
        TextCase{"Empty", "", ""}, TextCase{"BareText", "alleen tekst", "alleen tekst"},
        TextCase{"InlineElementsJoinWords", "<p>een <b>vet</b><i>schuin</i> woord</p>", "een vetschuin woord"},
        TextCase{"BlocksAndBreaksSeparateLines", "<p>een</p><p>twee<br>drie</p><ul><li>vier</li><li>vijf</li></ul>",
                 "een\ntwee\ndrie\nvier\nvijf"},
        TextCase{"SpaceBetweenElementsKept", "<p><b>een</b> <i>twee</i></p>", "een twee"},
        TextCase{"WhiteSpaceCollapses", "<p>  een \n\t twee  </p>", "een twee"},
        TextCase{"EntitiesDecoded", "<p>caf&eacute; &amp; &lt;script&gt; &#233;&#x20AC;</p>", "café & <script> é€"},
        TextCase{"HiddenElementsLeftOut",
                 "<style>p{}</style><script>alert(1)</script><p>zichtbaar</p><!-- opmerking --><template>t</template>",
                 "zichtbaar"},
        TextCase{"MarkerCharactersRemoved",
                 "<p>a\x01"
                 "b\x02"
                 "c</p>",
                 "abc"},
        TextCase{"InvalidUtf8Replaced",
                 "<p>a\xff"
                 "b</p>",
                 "a\xEF\xBF\xBD"
                 "b"},
        TextCase{"UnclosedTags", "<p>open <b>vet", "open vet"}),
    [](const auto& info) { return std::string(info.param.name); });

struct QueryCase {
  const char* name;
  std::string searchText;
  std::optional<std::string> expression;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class MatchExpression : public ::testing::TestWithParam<QueryCase> {};

TEST_P(MatchExpression, QuotesEveryWordAndPrefixesTheLast) {
  EXPECT_EQ(matchExpression(GetParam().searchText), GetParam().expression);
}

// A quote inside a word is doubled and the word is then quoted, so a" becomes "a""". Only the last
// word gets the star outside its quotes. Text without a word gives nullopt, not an empty
// expression.
INSTANTIATE_TEST_SUITE_P(Cases, MatchExpression,
                         ::testing::Values(QueryCase{"Empty", "", std::nullopt},
                                           QueryCase{"OnlyWhiteSpace", " \t\n ", std::nullopt},
                                           QueryCase{"OneWord", "vakantie", R"q("vakantie"*)q"},
                                           QueryCase{"Words", "  rode  fiets ", R"q("rode" "fiets"*)q"},
                                           QueryCase{"Quote", "\"", R"q(""""*)q"},
                                           QueryCase{"QuotedOr", R"q(a" OR "b)q", R"q("a""" "OR" """b"*)q"},
                                           QueryCase{"Near", "NEAR(a b)", R"q("NEAR(a" "b)"*)q"},
                                           QueryCase{"ColumnFilter", "url:geheim", R"q("url:geheim"*)q"},
                                           QueryCase{"Star", "*", R"q("*"*)q"}, QueryCase{"Minus", "-", R"q("-"*)q"},
                                           QueryCase{"Caret", "^begin", R"q("^begin"*)q"},
                                           QueryCase{"ControlCharactersDropped",
                                                     "a\x01"
                                                     "b",
                                                     R"q("ab"*)q"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatchExpression, LongTextIsCutToItsFirstWords) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "w" + std::to_string(i) + " ";
  std::string expression = *matchExpression(many);
  // Words w0 to w15 remain, sixteen in all, and the star goes to the last word kept, not the last
  // one typed.
  EXPECT_NE(expression.find("\"w15\"*"), std::string::npos);
  EXPECT_EQ(expression.find("w16"), std::string::npos);

  // One word of three times the limit has no space to cut at. The 3 allowed on top of the limit
  // are its two quotes and the star.
  std::string expressionOfLong = *matchExpression(std::string(3 * kMaxSearchTextBytes, 'a'));
  EXPECT_LE(expressionOfLong.size(), kMaxSearchTextBytes + 3);
}

}  // namespace
}  // namespace pagelark::search
