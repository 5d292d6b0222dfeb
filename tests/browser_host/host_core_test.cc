/*
 * Drives HostCore with times and message texts passed in by hand, so no socket or real clock takes
 * part. What the core wants sent is collected in an Output, with one list for the browser and one
 * for clients. A request with a wait puts a query with an id in the browser's list; a state
 * carrying that id answers the client, and otherwise tick() answers from the history once the
 * deadline is reached. The Output keeps growing across calls, so tests clear it between steps.
 */
#include "browser_host/host_core.h"

#include <gtest/gtest.h>

#include "browser_host/protocol.h"

namespace pagelark::browserlink {
namespace {

// Builds a state message as the extension sends it. A null url gives a null page, and an id makes
// the message the answer to a query instead of a plain push. The url and title are pasted in
// unescaped, so they must hold no quotes or backslashes.
std::string pushed(int64_t at, bool focused, const char* url, const char* title, std::optional<int64_t> id = {}) {
  std::string page = url ? std::string(R"({"url":")") + url + R"(","title":")" + title + "\"}" : "null";
  return R"({"type":"state","at":)" + std::to_string(at) + R"(,"focused":)" + (focused ? "true" : "false") +
         R"(,"page":)" + page + (id ? R"(,"id":)" + std::to_string(*id) : "") + "}";
}

// The id of the query the host sent to the browser.
int64_t queryId(const std::string& message) {
  auto at = message.find("\"id\":");
  // Skips the five characters of the key and its colon; stoll then stops at the first character
  // that is not a digit.
  return std::stoll(message.substr(at + 5));
}

class BrowserHostCore : public ::testing::Test {
 protected:
  HostCore core{4321};
  HostCore::Output out;

  // Checks that exactly one answer is waiting, and that it is for this client, then clears both
  // lists. A query id has to be read from the browser's list before this call.
  StateAnswer onlyAnswer(HostCore::ClientId client) {
    EXPECT_EQ(out.toClients.size(), 1u);
    EXPECT_EQ(out.toClients.at(0).first, client);
    auto answer = parseAnswer(out.toClients.at(0).second);
    EXPECT_TRUE(answer);
    out = {};
    return *answer;
  }
};

TEST_F(BrowserHostCore, QuestionWaitsForTheBrowsersFreshAnswer) {
  core.browserMessage(pushed(1000, true, "https://old.example/", "Old"), 1000, out);
  ASSERT_TRUE(core.clientRequest(7, encodeRequest({std::nullopt, 200}), 2000, out));
  ASSERT_EQ(out.toBrowser.size(), 1u);
  EXPECT_TRUE(out.toClients.empty()) << "the client waits for the browser";
  int64_t id = queryId(out.toBrowser[0]);
  // The request came at 2000 with a wait of 200 ms.
  EXPECT_EQ(core.nextDeadline(), 2200);
  out = {};

  // The tab changed; the push is still on its way when the question
  // arrives, but the answer to the query comes after it.
  core.browserMessage(pushed(1990, true, "https://new.example/", "New"), 2010, out);
  core.browserMessage(pushed(2011, true, "https://new.example/", "New", id), 2011, out);
  auto answer = onlyAnswer(7);
  EXPECT_FALSE(answer.stale);
  EXPECT_EQ(answer.browserPid, 4321);
  EXPECT_EQ(answer.state->page, (Page{"https://new.example/", "New"}));
  EXPECT_FALSE(core.nextDeadline());
}

TEST_F(BrowserHostCore, SilentBrowserGivesTheRememberedStateMarkedStale) {
  core.browserMessage(pushed(1000, true, "https://a.example/", "A"), 1000, out);
  core.clientRequest(1, encodeRequest({std::nullopt, 150}), 2000, out);
  int64_t id = queryId(out.toBrowser.at(0));
  // The wait ends at 2000 + 150 = 2150: one millisecond earlier nothing is sent, and at 2150
  // itself the question counts as expired.
  core.tick(2149, out);
  EXPECT_TRUE(out.toClients.empty());
  core.tick(2150, out);
  auto answer = onlyAnswer(1);
  EXPECT_TRUE(answer.stale);
  EXPECT_EQ(answer.state->page, (Page{"https://a.example/", "A"}));

  // The late reply changes the history but answers nobody twice.
  core.browserMessage(pushed(2300, true, "https://a.example/", "A", id), 2300, out);
  EXPECT_TRUE(out.toClients.empty());
}

TEST_F(BrowserHostCore, AsksAboutAMomentInThePast) {
  core.browserMessage(pushed(1000, true, "https://shot.example/", "Shot"), 1000, out);
  core.browserMessage(pushed(1500, false, "https://shot.example/", "Shot"), 1500, out);
  core.browserMessage(pushed(1800, true, "https://later.example/", "Later"), 1800, out);
  // 1400 lies between the reports of 1000 and 1500, so the first one applies. With no wait
  // allowed, the answer comes within this call and the browser is not queried.
  core.clientRequest(3, encodeRequest({1400, 0}), 2000, out);
  auto answer = onlyAnswer(3);
  EXPECT_TRUE(answer.stale) << "a wait of 0 is never confirmed";
  EXPECT_EQ(answer.state->page, (Page{"https://shot.example/", "Shot"}));
  EXPECT_TRUE(out.toBrowser.empty());

  // At 1600 the browser was out of focus since 1500, so the answer also carries the last focused
  // state and the time it ended.
  core.clientRequest(3, encodeRequest({1600, 0}), 2000, out);
  answer = onlyAnswer(3);
  EXPECT_FALSE(answer.state->focused);
  EXPECT_EQ(answer.lastFocused->page, (Page{"https://shot.example/", "Shot"}));
  EXPECT_EQ(answer.lastFocusedUntil, 1500);
}

TEST_F(BrowserHostCore, ClockSetBackDoesNotStrandAQuestion) {
  core.clientRequest(1, encodeRequest({std::nullopt, 100}), 1'000'000, out);
  // The clock jumps back an hour. Going by the deadline of 1,000,100 alone, the client would now
  // wait over an hour; it must be answered at once instead, here without a state because the
  // browser never reported one.
  core.tick(1'000'000 - 3'600'000, out);
  auto answer = onlyAnswer(1);
  EXPECT_TRUE(answer.stale);
  EXPECT_FALSE(answer.state);
}

TEST_F(BrowserHostCore, GoneClientsAreNotAnsweredAndNonsenseIsRefused) {
  core.clientRequest(1, encodeRequest({std::nullopt, 100}), 1000, out);
  core.clientGone(1);
  // Well past the deadline of 1100, so a question still kept for the departed client would be
  // answered here.
  core.tick(5000, out);
  EXPECT_TRUE(out.toClients.empty());
  EXPECT_FALSE(core.clientRequest(2, R"({"type":"query","id":1})", 1000, out));
  EXPECT_FALSE(core.clientRequest(2, "not json", 1000, out));
  core.browserMessage("not json", 1000, out);
  EXPECT_EQ(core.history().size(), 0u);
}

}  // namespace
}  // namespace pagelark::browserlink
