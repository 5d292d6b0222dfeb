/*
 * Computes window frames, a key for a set of monitors, and what navigations and the hot key lead
 * to. No function keeps state, so each answer follows from the arguments and the constants alone.
 * windowFrame derives a frame from the work area, while restoredFrame fits a remembered one into
 * it.
 */
#include "app/shell_policy.h"

#include <algorithm>

namespace pagelark::shell {
namespace {

constexpr double kMargin = 12;

// The lower bound wins if the bounds cross.
double clamp(double x, double low, double high) { return std::max(std::min(x, high), low); }

// The scheme of a URI as written, or empty when it has none.
std::string_view schemeOf(std::string_view uri) {
  size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  return uri.substr(0, colon);
}

}  // namespace

std::string monitorLayout(const std::vector<Rect>& monitors) {
  std::string key;
  for (const Rect& monitor : monitors) {
    if (!key.empty()) key += ';';
    // Fractions are cut off; two monitors might give "0,0,1920x1080;1920,0,1280x1024".
    key += std::to_string(long(monitor.x)) + ',' + std::to_string(long(monitor.y)) + ',' +
           std::to_string(long(monitor.width)) + 'x' + std::to_string(long(monitor.height));
  }
  return key;
}

Rect restoredFrame(Rect saved, Rect workArea) {
  Rect frame = saved;
  frame.width = clamp(saved.width, minimumWidth, std::max(workArea.width, minimumWidth));
  frame.height = clamp(saved.height, minimumHeight, std::max(workArea.height, minimumHeight));
  // The left and top edges win when the area is smaller than the minimum.
  frame.x = std::max(std::min(saved.x, workArea.x + workArea.width - frame.width), workArea.x);
  frame.y = std::max(std::min(saved.y, workArea.y + workArea.height - frame.height), workArea.y);
  return frame;
}

Rect windowFrame(std::optional<Rect> workArea) {
  Rect area = workArea.value_or(fallbackWorkArea);
  Rect frame;
  // The 1440 by 900 fallback gives 331.2 by 630, placed at x 1096.8 and y 12.
  frame.width = clamp(area.width * 0.23, 300, 420);
  frame.height = clamp(area.height * 0.7, 400, 660);
  frame.x = area.x + area.width - frame.width - kMargin;
  frame.y = area.y + kMargin;
  return frame;
}

Navigation decideNavigation(bool linkActivated, bool newWindow, std::string_view uri) {
  std::string_view scheme = schemeOf(uri);
  if (linkActivated && (scheme == "http" || scheme == "https" || scheme == "mailto")) {
    return Navigation::openExternally;
  }
  return newWindow ? Navigation::drop : Navigation::loadInView;
}

Toggle hotKeyToggle(bool visible, bool focused) { return visible && focused ? Toggle::hide : Toggle::show; }

}  // namespace pagelark::shell
