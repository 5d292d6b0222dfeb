/*
 * Checks the JSON messages that pass between extension, host and clients. Extension messages are
 * parsed from literal texts into a state and, for the reply to a query, the id it answers;
 * requests and answers are mostly encoded and parsed back. A malformed message gives no result at
 * all, whereas a page with undecodable or overlong text is repaired, cut or dropped and the rest
 * of the state is kept. The nesting limit of the JSON parser is tested here too.
 */
#include "browser_host/protocol.h"

#include <gtest/gtest.h>

#include "browser_host/json_value.h"

namespace pagelark::browserlink {
namespace {

TEST(BrowserProtocol, ExtensionStatesAreRead) {
  struct Row {
    const char* name;
    const char* json;
    std::optional<ExtensionState> expected;
  };
  const Row rows[] = {
      {"pushed page",
       R"({"type":"state","at":1700000000123,"focused":true,"page":{"url":"https://a.example/x","title":"A"}})",
       ExtensionState{{1700000000123, true, Page{"https://a.example/x", "A"}}, std::nullopt}},
      {"answer to a query", R"({"type":"state","at":5,"focused":false,"page":null,"id":42})",
       ExtensionState{{5, false, std::nullopt}, 42}},
      {"escaped title",
       R"({"type":"state","at":5,"focused":true,"page":{"url":"http://b/","title":"\u00e9\ud83d\ude00\"\n"}})",
       ExtensionState{{5, true, Page{"http://b/", "\xc3\xa9\xf0\x9f\x98\x80\"\n"}}, std::nullopt}},
      {"missing title is empty", R"({"type":"state","at":5,"focused":true,"page":{"url":"http://b/"}})",
       ExtensionState{{5, true, Page{"http://b/", ""}}, std::nullopt}},
      {"empty address is no page", R"({"type":"state","at":5,"focused":true,"page":{"url":"","title":"T"}})",
       ExtensionState{{5, true, std::nullopt}, std::nullopt}},
      {"other type", R"({"type":"hello","at":5,"focused":true})", std::nullopt},
      {"no time", R"({"type":"state","focused":true,"page":null})", std::nullopt},
      {"fractional id", R"({"type":"state","at":5,"focused":true,"page":null,"id":1.5})", std::nullopt},
      {"address not text", R"({"type":"state","at":5,"focused":true,"page":{"url":7}})", std::nullopt},
      {"unpaired surrogates",
       R"({"type":"state","at":5,"focused":true,"page":{"url":"http://b/","title":"\ud83dx\ude00"}})",
       ExtensionState{{5, true, Page{"http://b/", "\xef\xbf\xbdx\xef\xbf\xbd"}}, std::nullopt}},
      {"trailing text", R"({"type":"state","at":5,"focused":true,"page":null} x)", std::nullopt},
      {"truncated", R"({"type":"state","at":5,"focused":tr)", std::nullopt},
  };
  for (const Row& row : rows) {
    auto got = parseExtensionMessage(row.json);
    // Compares acceptance first, so a message wrongly accepted or refused fails here; the contents
    // are looked at only when both sides have a value.
    EXPECT_EQ(got.has_value(), row.expected.has_value()) << row.name;
    if (got && row.expected) {
      EXPECT_EQ(got->state, row.expected->state) << row.name;
      EXPECT_EQ(got->answers, row.expected->answers) << row.name;
    }
  }
}

// Whatever a page's address and title hold, the host keeps a state of a
// few kilobytes in valid UTF-8: a title of bytes that do not decode once
// lost its screenshot, an address of 600 kB made the answer too large.
TEST(BrowserProtocol, PagesAreCappedAndMadeValidText) {
  // Pastes the bytes in without escaping, so invalid UTF-8 reaches the parser as it is.
  auto message = [](const std::string& url, const std::string& title) {
    return R"({"type":"state","at":5,"focused":true,"page":{"url":")" + url + R"(","title":")" + title + "\"}}";
  };
  const std::string longURL = "https://a.example/?" + std::string(600 * 1024, 'q');
  const std::string atCap = "https://a.example/" + std::string(maxUrlBytes - 18, 'q');
  struct Row {
    const char* name;
    std::string json;
    std::optional<Page> page;
  };
  // In the last row each C3 is a lead byte with nothing valid after it, so each turns into a
  // three-byte replacement character. The single "a" in front shifts where those characters begin,
  // and a cut at a fixed byte count could fall inside one.
  const Row rows[] = {
      {"a title that is not UTF-8", message("https://a.example/", "Caf\xE9 \xFF"),
       Page{"https://a.example/", "Caf\xEF\xBF\xBD \xEF\xBF\xBD"}},
      {"an address that is not UTF-8", message("https://a.example/\xC0", "T"),
       Page{"https://a.example/\xEF\xBF\xBD", "T"}},
      {"an address of 600 kB is no page", message(longURL, "T"), std::nullopt},
      {"an address at the cap", message(atCap, "T"), Page{atCap, "T"}},
      {"a long title is cut on a character boundary", message("https://a.example/", "a" + std::string(2000, '\xC3')),
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = parseExtensionMessage(row.json);
    ASSERT_TRUE(parsed);
    // The page given in this row is not compared. Instead the title must fit the cap, and
    // repairing it again must change nothing, which would not hold if the cut had split a
    // character.
    if (std::string(row.name).starts_with("a long title")) {
      ASSERT_TRUE(parsed->state.page);
      EXPECT_LE(parsed->state.page->title.size(), maxTitleBytes);
      EXPECT_EQ(validUtf8(parsed->state.page->title), parsed->state.page->title);
      continue;
    }
    EXPECT_EQ(parsed->state.page, row.page);
  }
}

TEST(BrowserProtocol, AnswersSurviveTheWire) {
  // Quotes, a tab and a backslash have to be escaped on the way out and restored on the way back.
  StateAnswer full{4242,
                   true,
                   BrowserState{10, false, std::nullopt},
                   BrowserState{7, true, Page{"https://x.example/?q=\"1\"", "Tab\twith \\ marks"}},
                   10,
                   12};
  // Absent values must come back absent, not as zero or an empty state.
  StateAnswer empty{17, false, std::nullopt, std::nullopt, std::nullopt};
  for (const StateAnswer& answer : {full, empty}) {
    auto back = parseAnswer(encodeAnswer(answer));
    ASSERT_TRUE(back) << encodeAnswer(answer);
    EXPECT_EQ(*back, answer);
  }
}

TEST(BrowserProtocol, RequestsClampTheirWait) {
  auto request = parseRequest(encodeRequest({1700000000000, 50}));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->at, 1700000000000);
  EXPECT_EQ(request->waitMs, 50);
  // A wait out of range is pulled to the nearest bound and the request still accepted. The moment
  // may be null or left out, but a moment that is text refuses the request.
  EXPECT_EQ(parseRequest(R"({"type":"ask","at":null,"waitMs":999999})")->waitMs, maxWaitMs);
  EXPECT_EQ(parseRequest(R"({"type":"ask","waitMs":-3})")->waitMs, 0);
  EXPECT_FALSE(parseRequest(R"({"type":"ask","at":"now"})"));
  EXPECT_FALSE(parseRequest(R"({"type":"answer"})"));
}

TEST(BrowserProtocol, JsonNestingIsBounded) {
  // Both texts are well-formed, so only their depth can decide: 40 levels are refused and 10
  // accepted.
  std::string deep(40, '[');
  deep += std::string(40, ']');
  EXPECT_FALSE(JsonValue::parse(deep));
  std::string shallow(10, '[');
  shallow += std::string(10, ']');
  EXPECT_TRUE(JsonValue::parse(shallow));
}

}  // namespace
}  // namespace pagelark::browserlink
