#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "ports/desktop.h"

namespace pagelark {

// What the web view may load and use: the app's own page loads in the view,
// links the user follows open in the desktop's browser, anything else is
// dropped (shell::decideNavigation decides); the microphone is granted to
// the app's own page for dictation, and nothing else to anyone.
class NavigationPolicy {
 public:
  NavigationPolicy(Desktop& desktop, std::function<bool()> showsOwnPage)
      : desktop_(desktop), showsOwnPage_(std::move(showsOwnPage)) {}
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

  // Decides for `view`, which must not outlive this object.
  void govern(WebKitWebView* view);

 private:
  gboolean decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  gboolean decidePermission(WebKitPermissionRequest* request);

  Desktop& desktop_;
  std::function<bool()> showsOwnPage_;
};

}  // namespace pagelark
