// New-window requests of the page (the rule: host/common/new_windows.hpp).

#include "host/common/new_windows.hpp"

#include <gio/gio.h>

#include "host/gtk/gtk_app.hpp"

namespace tavro::host::gtk {
namespace {

// The address goes to the default browser or nowhere; never to a second window.
void hand_over(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && opens_in_browser(uri, webkit_navigation_action_is_user_gesture(action))) {
    // GIO's default handler for the scheme (x-scheme-handler/http[s] in mimeapps.list).
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
  }
}

// Links and forms with a target of their own (target=_blank).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  hand_over(webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open: the engine asks for a new view directly, without a policy decision.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  hand_over(action);
  return nullptr;
}

}  // namespace

void connect_new_window_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace tavro::host::gtk
