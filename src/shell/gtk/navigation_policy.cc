/*
 * Turns two signals of the web view into verdicts. For a navigation it gathers the link click, the
 * new-window flag and the URI, then carries out what shell::decideNavigation chooses; device
 * permissions are judged here. Returning TRUE tells WebKit the matter is settled, while FALSE
 * leaves it to WebKit's default handling.
 */
#include "shell/gtk/navigation_policy.h"

#include <string>

#include "app/shell_policy.h"

namespace pagelark {

void NavigationPolicy::govern(WebKitWebView* view) {
  g_signal_connect(
      view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
        return static_cast<NavigationPolicy*>(self)->decideNavigation(decision, type);
      }),
      this);
  g_signal_connect(view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
                     return static_cast<NavigationPolicy*>(self)->decidePermission(request);
                   }),
                   this);
}

gboolean NavigationPolicy::decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Only these two types carry a navigation action; a response decision is another class, and the
  // cast below would not fit it.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  bool linkActivated = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // A missing request or URI becomes an empty target, since a std::string must not be built from
  // null.
  std::string target = uri ? uri : "";
  switch (shell::decideNavigation(linkActivated, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, target)) {
    case shell::Navigation::loadInView:
      webkit_policy_decision_use(decision);
      return TRUE;
    case shell::Navigation::openExternally:
      desktop_.openURL(target);
      // Ignoring the decision keeps the view on its current page while the link opens outside.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case shell::Navigation::drop:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

gboolean NavigationPolicy::decidePermission(WebKitPermissionRequest* request) {
  // Other kinds of request fall to WebKit's default, which denies them.
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  // A request is granted or denied whole: one for microphone and camera together gives false here,
  // so the microphone is refused too.
  bool audioOnly = webkit_user_media_permission_is_for_audio_device(media) &&
                   !webkit_user_media_permission_is_for_video_device(media) &&
                   !webkit_user_media_permission_is_for_display_device(media);
  if (audioOnly && showsOwnPage_()) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace pagelark
