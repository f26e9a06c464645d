#include "host/gtk/document_state.hpp"

#include <memory>

namespace tavro::host::gtk {
namespace {

constexpr char kKey[] = "tavro-document-state";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Committed: the new document replaces the old one from here on (same-document navigations
  // such as fragment changes never get here).
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<DocumentState*>(data)->reset();
}

}  // namespace

DocumentState* document_state(GtkApp& app, GtkHostWindow& window) {
  WebKitWebView* view = window.web_view();
  if (view == nullptr) return nullptr;
  if (auto* state = static_cast<DocumentState*>(g_object_get_data(G_OBJECT(view), kKey))) {
    return state;
  }
  auto* state = new DocumentState(app, window);
  // The view owns the state: it goes with the view, after the signal below can no longer fire.
  g_object_set_data_full(G_OBJECT(view), kKey, state,
                         [](gpointer p) { delete static_cast<DocumentState*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
  return state;
}

}  // namespace tavro::host::gtk
