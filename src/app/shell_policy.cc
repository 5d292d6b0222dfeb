#include "app/shell_policy.h"

#include <algorithm>

namespace pagelark::shell {
namespace {

constexpr double kMargin = 12;

double clamp(double x, double low, double high) { return std::max(std::min(x, high), low); }

// The scheme of a URI as written, or empty when it has none.
std::string_view schemeOf(std::string_view uri) {
  size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  return uri.substr(0, colon);
}

}  // namespace

Rect windowFrame(std::optional<Rect> workArea) {
  Rect area = workArea.value_or(fallbackWorkArea);
  Rect frame;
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

Toggle hotKeyToggle(bool visible, bool focused) {
  return visible && focused ? Toggle::hide : Toggle::show;
}

}  // namespace pagelark::shell
