#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The decisions of the desktop shell that need no window system: where the
// window goes, which navigations stay in the web view, and what the hot key
// does. The GTK shell asks these and carries the answers out.
namespace pagelark::shell {

// A rectangle in screen coordinates that grow to the right and downwards.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The work area assumed when there is no monitor.
inline constexpr Rect fallbackWorkArea{0, 0, 1440, 900};
inline constexpr double minimumWidth = 280;
inline constexpr double minimumHeight = 250;

// The window's frame in the work area (the monitor without panels and
// docks; the fallback when there is none): width 23 % of the area's width
// kept within 300 to 420, height 70 % of its height kept within 400 to 660,
// placed 12 from the area's right and top edges.
Rect windowFrame(std::optional<Rect> workArea);

// The monitor configuration as a text, the key under which the window's
// place is remembered: each monitor's rectangle, in the order given.
std::string monitorLayout(const std::vector<Rect>& monitors);

// A remembered frame brought back into `workArea`: its size no larger than
// the area (and no smaller than the minimum), then moved the least distance
// that puts it wholly inside.
Rect restoredFrame(Rect saved, Rect workArea);

enum class Navigation {
  loadInView,      // the web view performs it
  openExternally,  // the default application opens it; the view does not
  drop,            // nothing happens
};

// What becomes of a navigation the web view is about to perform. A link the
// user activated whose scheme is exactly "http", "https" or "mailto" (as
// written, so "HTTP" is not one of them) opens in the default application;
// everything else loads in the view. A request for a new window follows the
// same rule, except that what would load is dropped: there is only one view.
Navigation decideNavigation(bool linkActivated, bool newWindow, std::string_view uri);

enum class Toggle { hide, show };

// The hot key hides the window when it is visible and has the focus, and
// otherwise shows it and brings it to the front.
Toggle hotKeyToggle(bool visible, bool focused);

}  // namespace pagelark::shell
