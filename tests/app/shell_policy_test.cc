#include "app/shell_policy.h"

#include <gtest/gtest.h>

namespace pagelark::shell {
namespace {

// The examples give the origin in coordinates that grow upwards, relative to
// the work area's bottom-left corner; `fromBottom` is that origin's y.
struct FrameCase {
  std::optional<Rect> area;
  double width, height, x, fromBottom;
};

TEST(WindowFrame, SizeAndTopRightPlaceFollowTheWorkArea) {
  const FrameCase cases[] = {
      {Rect{0, 0, 1440, 900}, 331.2, 630, 1096.8, 258},
      {std::nullopt, 331.2, 630, 1096.8, 258},  // no monitor: the fallback area
      {Rect{0, 0, 1920, 1055}, 420, 660, 1488, 383},
      {Rect{0, 0, 1024, 500}, 300, 400, 712, 88},
  };
  for (const FrameCase& c : cases) {
    Rect frame = windowFrame(c.area);
    Rect area = c.area.value_or(fallbackWorkArea);
    SCOPED_TRACE(::testing::Message() << area.width << "x" << area.height);
    EXPECT_NEAR(frame.width, c.width, 1e-9);
    EXPECT_NEAR(frame.height, c.height, 1e-9);
    EXPECT_NEAR(frame.x, c.x, 1e-9);
    EXPECT_NEAR(frame.y, 12, 1e-9);
    EXPECT_NEAR(area.height - (frame.y + frame.height), c.fromBottom, 1e-9);
  }
}

TEST(WindowFrame, IsPlacedInsideAWorkAreaThatDoesNotStartAtZero) {
  // A panel at the top and a second monitor on the left move the work
  // area: the window keeps its size and its place within the area.
  const Rect moved{1920, 27, 1440, 873};
  Rect frame = windowFrame(moved);
  Rect atOrigin = windowFrame(Rect{0, 0, moved.width, moved.height});
  EXPECT_NEAR(frame.width, atOrigin.width, 1e-9);
  EXPECT_NEAR(frame.height, atOrigin.height, 1e-9);
  EXPECT_NEAR(frame.x, moved.x + atOrigin.x, 1e-9);
  EXPECT_NEAR(frame.y, moved.y + atOrigin.y, 1e-9);
  EXPECT_GE(frame.x, moved.x);
  EXPECT_GE(frame.y, moved.y);
  EXPECT_LE(frame.x + frame.width, moved.x + moved.width);
  EXPECT_LE(frame.y + frame.height, moved.y + moved.height);
}

struct NavigationCase {
  bool linkActivated;
  bool newWindow;
  const char* uri;
  Navigation expected;
};

TEST(NavigationDecision, OnlyActivatedWebAndMailLinksLeaveTheView) {
  const NavigationCase cases[] = {
      {true, false, "https://example.org/a?b#c", Navigation::openExternally},
      {true, false, "http://example.org/", Navigation::openExternally},
      {true, false, "mailto:someone@example.org", Navigation::openExternally},
      // The scheme is compared as written.
      {true, false, "HTTPS://example.org/", Navigation::loadInView},
      {true, false, "Mailto:someone@example.org", Navigation::loadInView},
      {true, false, "file:///opt/pagelark/web/other.html", Navigation::loadInView},
      {true, false, "pagelark-image://local/shot-1.png", Navigation::loadInView},
      {true, false, "ftp://example.org/", Navigation::loadInView},
      {true, false, "httpsx://example.org/", Navigation::loadInView},
      {true, false, "other.html", Navigation::loadInView},
      {true, false, "", Navigation::loadInView},
      // Script-driven and other navigations stay in the view, web pages too.
      {false, false, "https://example.org/", Navigation::loadInView},
      {false, false, "mailto:someone@example.org", Navigation::loadInView},
      // New windows: the same rule, but never a second view.
      {true, true, "https://example.org/", Navigation::openExternally},
      {true, true, "mailto:someone@example.org", Navigation::openExternally},
      {true, true, "file:///tmp/x.html", Navigation::drop},
      {false, true, "https://example.org/", Navigation::drop},
      {false, true, "", Navigation::drop},
  };
  for (const NavigationCase& c : cases) {
    EXPECT_EQ(decideNavigation(c.linkActivated, c.newWindow, c.uri), c.expected)
        << c.uri << " link=" << c.linkActivated << " newWindow=" << c.newWindow;
  }
}

TEST(HotKeyToggle, HidesOnlyAVisibleFocusedWindow) {
  EXPECT_EQ(hotKeyToggle(true, true), Toggle::hide);
  // Visible behind another application's window: it comes to the front.
  EXPECT_EQ(hotKeyToggle(true, false), Toggle::show);
  EXPECT_EQ(hotKeyToggle(false, false), Toggle::show);
  // A hidden window cannot hold the focus; should the window system claim
  // it does, showing is still right.
  EXPECT_EQ(hotKeyToggle(false, true), Toggle::show);
}

}  // namespace
}  // namespace pagelark::shell

namespace pagelark::shell {
namespace {

struct RestoreCase {
  const char* name;
  Rect saved;
  Rect area;
  Rect expected;
};

class RestoredFrame : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoredFrame, KeepsTheWindowWhollyInTheWorkArea) {
  const RestoreCase& c = GetParam();
  EXPECT_EQ(restoredFrame(c.saved, c.area), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoredFrame,
    ::testing::Values(RestoreCase{"Inside", {100, 80, 350, 500}, {0, 27, 1920, 1053}, {100, 80, 350, 500}},
                      RestoreCase{"PastTheRightEdge", {1800, 80, 350, 500}, {0, 27, 1920, 1053}, {1570, 80, 350, 500}},
                      RestoreCase{"AboveThePanel", {100, 0, 350, 500}, {0, 27, 1920, 1053}, {100, 27, 350, 500}},
                      RestoreCase{"TallerThanTheArea", {10, 10, 350, 2000}, {0, 27, 1024, 741}, {10, 27, 350, 741}},
                      RestoreCase{
                          "OnAMonitorToTheLeft", {-900, 100, 400, 600}, {1920, 0, 1280, 1024}, {1920, 100, 400, 600}},
                      RestoreCase{"BelowTheMinimum", {50, 50, 100, 100}, {0, 0, 1440, 900}, {50, 50, 280, 250}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorLayout, NamesEachMonitorInOrder) {
  EXPECT_EQ(monitorLayout({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}), "0,0,1920x1080;1920,0,1280x1024");
  EXPECT_NE(monitorLayout({{0, 0, 1920, 1080}}), monitorLayout({{0, 0, 1280, 1024}}));
}

}  // namespace
}  // namespace pagelark::shell
