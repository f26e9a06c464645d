// Web process extension of the Tavro shell. The engine lets an application serve its own
// schemes but never https; pages nonetheless address the shell's schemes as
// https://<scheme>.localhost/<path>. Before such a request leaves the page it is rewritten to
// <scheme>://localhost/<path>, which the application serves.
//
// The UI process passes the scheme names as the extension's initialisation data (an array of
// strings).

#include <cstring>
#include <string>
#include <vector>

#include <webkit/webkit-web-process-extension.h>

namespace {

std::vector<std::string>* g_schemes = nullptr;

// "https://<scheme>.localhost" followed by the end, a slash, a query or a fragment.
bool rewrite(const char* uri, std::string& out) {
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kLocalhost = ".localhost";
  const std::string_view u(uri);
  if (!u.starts_with(kHttps)) return false;
  for (const std::string& scheme : *g_schemes) {
    const std::string host = scheme + std::string(kLocalhost);
    std::string_view rest = u.substr(kHttps.size());
    if (!rest.starts_with(host)) continue;
    rest.remove_prefix(host.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
      continue;
    }
    out = scheme + "://localhost";
    if (rest.empty() || rest.front() != '/') out += '/';
    out += rest;
    return true;
  }
  return false;
}

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  std::string target;
  if (uri != nullptr && rewrite(uri, target)) webkit_uri_request_set_uri(request, target.c_str());
  return FALSE;  // let the request go on
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* data) {
  g_schemes = new std::vector<std::string>();
  auto* variant = const_cast<GVariant*>(data);
  if (variant != nullptr && g_variant_is_of_type(variant, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize n = 0;
    const char** names = g_variant_get_strv(variant, &n);
    for (gsize i = 0; i < n; ++i) g_schemes->emplace_back(names[i]);
    g_free(names);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
