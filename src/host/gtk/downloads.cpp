// Downloads: cancelled before a destination is chosen, so no file is ever made. A blob
// <a download> and a response the engine turns into a download both start here.

#include "host/gtk/downloads.hpp"

#include <libsoup/soup.h>

#include "host/common/downloads.hpp"

namespace tavro::host::gtk {
namespace {

// Asked again should the engine still look for a place to save: there is none.
gboolean on_decide_destination(WebKitDownload*, const char*, gpointer) {
  return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  webkit_download_cancel(download);
}

const char* disposition_of(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return nullptr;
  return soup_message_headers_get_one(headers, "Content-Disposition");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* asked = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* disposition = disposition_of(webkit_response_policy_decision_get_response(asked));
  const bool displayable = webkit_response_policy_decision_is_mime_type_supported(asked) != FALSE;
  if (response_action(displayable, disposition != nullptr ? disposition : "") ==
      ResponseAction::show) {
    return FALSE;  // the engine's own handling: it shows it
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void refuse_downloads(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void drop_undisplayable_responses(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace tavro::host::gtk
