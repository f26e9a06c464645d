// Web process extension of the Tavro shell. It holds the page's end of the command bridge
// (page_bridge.cpp) and of host events (page_events_ext.cpp), keeps dropped links from
// navigating the window (drop_guard.cpp), forwards the page's console to the log
// (console_ext.cpp), and the https form of the shell's
// schemes: the engine lets an application serve its own schemes but never https; pages
// nonetheless address the shell's schemes as https://<scheme>.localhost/<path>. Before such a
// request leaves the page it is rewritten to <scheme>://localhost/<path>, which the application
// serves.
//
// The UI process passes the names of the schemes to rewrite as the extension's initialisation
// data (an array of strings, empty when the https form is off).

#include <string>
#include <vector>

#include <webkit/webkit-web-process-extension.h>

#include "host/gtk/web_extension/console_ext.hpp"
#include "host/gtk/web_extension/drop_guard.hpp"
#include "host/gtk/web_extension/https_form.hpp"
#include "host/gtk/web_extension/page_bridge.hpp"
#include "host/gtk/web_extension/page_events_ext.hpp"

namespace {

std::vector<std::string>* g_schemes = nullptr;

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return FALSE;
  if (auto target = tavro::host::gtk::https_form_target(uri, *g_schemes)) {
    webkit_uri_request_set_uri(request, target->c_str());
  }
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
  if (!g_schemes->empty()) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  }
  tavro::host::gtk::install_page_bridge();
  tavro::host::gtk::install_page_events(extension);
  tavro::host::gtk::install_drop_guard();
  tavro::host::gtk::install_console_forwarding(extension);
}
