/*
 * Checks the record of browser states over time. record() takes a state with the time it was
 * observed and, separately, the time it arrived; at() gives the state that held at a moment, plus
 * when focus was last held and regained.
 */
#include "browser_host/state_history.h"

#include <gtest/gtest.h>

namespace pagelark::browserlink {
namespace {

const Page kDocs{"https://docs.example/", "Docs"};
const Page kNews{"https://news.example/", "News"};

TEST(BrowserStateHistory, AnswersWithTheStateOfTheMomentAsked) {
  StateHistory history;
  history.record({100, true, kDocs}, 100);
  history.record({200, false, kDocs}, 200);  // a screenshot tool took the focus
  history.record({300, true, kNews}, 300);

  EXPECT_FALSE(history.at(99).state) << "nothing was known that early";
  EXPECT_EQ(history.at(150).state, (BrowserState{100, true, kDocs}));
  EXPECT_EQ(history.at(150).lastFocusedUntil, std::nullopt);

  // One answer draws on three entries: the state of 200, the focused state of 100 that ended at
  // 200, and the return of focus at 300.
  auto during = history.at(250);
  EXPECT_EQ(during.state, (BrowserState{200, false, kDocs}));
  EXPECT_EQ(during.lastFocused, (BrowserState{100, true, kDocs}));
  EXPECT_EQ(during.lastFocusedUntil, 200);
  EXPECT_EQ(during.focusedAgainAt, 300) << "the tool gave the focus back";
  EXPECT_EQ(history.at(150).focusedAgainAt, std::nullopt) << "focused then: nothing came back";

  EXPECT_EQ(history.at(5000).state->page, kNews);
}

TEST(BrowserStateHistory, RepeatedReportsKeepTheFirstTime) {
  StateHistory history;
  history.record({100, true, kDocs}, 100);
  // Only the time differs from the entry before, so no entry is added and the first time stays.
  history.record({180, true, kDocs}, 180);
  EXPECT_EQ(history.size(), 1u);
  EXPECT_EQ(history.latest()->at, 100);
}

TEST(BrowserStateHistory, TimesNeverRunBackwardsOrAhead) {
  StateHistory history;
  // A browser clock ahead of ours is held to the time of arrival.
  history.record({900, true, kDocs}, 150);
  EXPECT_EQ(history.latest()->at, 150);
  // A report observed before the last one arrived later: it follows it.
  history.record({120, true, kNews}, 160);
  // The observed time 120 is raised to 150, that of the entry before. Both entries now share a
  // time, and the one recorded later wins.
  EXPECT_EQ(history.latest()->at, 150);
  EXPECT_EQ(history.at(155).state->page, kNews);
}

TEST(BrowserStateHistory, KeepsOnlyTheNewestEntries) {
  StateHistory history(3);
  // Focus alternates so that no report repeats the one before and gets merged. Of the times 0 to
  // 90, only 70, 80 and 90 remain.
  for (int i = 0; i < 10; ++i) history.record({i * 10, i % 2 == 0, kDocs}, i * 10);
  EXPECT_EQ(history.size(), 3u);
  EXPECT_FALSE(history.at(60).state);
  EXPECT_TRUE(history.at(70).state);
}

}  // namespace
}  // namespace pagelark::browserlink
