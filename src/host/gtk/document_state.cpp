#include "host/gtk/document_state.hpp"

#include <memory>

#include "host/gtk/window_events.hpp"

namespace tavro::host::gtk {
namespace {

constexpr char kKey[] = "tavro-document-state";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Committed: the new document replaces the old one from here on (same-document navigations
  // such as fragment changes never get here).
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<DocumentState*>(data)->page.document_committed();
}

}  // namespace

DocumentState::DocumentState(GtkApp& app, GtkHostWindow& window)
    : app(app),
      window(window),
      page(port, std::string(window.label()), std::string(window.webview_label())),
      window_watch(std::make_unique<WindowEventWatch>(*this)) {}

DocumentState::~DocumentState() = default;

DocumentState* existing_document_state(WebKitWebView* view) {
  return static_cast<DocumentState*>(g_object_get_data(G_OBJECT(view), kKey));
}

void forget_document_state(WebKitWebView* view) {
  DocumentState* state = existing_document_state(view);
  if (state == nullptr) return;
  g_signal_handlers_disconnect_by_data(view, state);
  g_object_set_data(G_OBJECT(view), kKey, nullptr);  // deletes it
}

DocumentState* document_state(GtkApp& app, GtkHostWindow& window) {
  WebKitWebView* view = window.web_view();
  if (view == nullptr) return nullptr;
  if (auto* state = existing_document_state(view)) return state;
  auto* state = new DocumentState(app, window);
  // The view owns the state: it goes with the view, after the signal below can no longer fire.
  g_object_set_data_full(G_OBJECT(view), kKey, state,
                         [](gpointer p) { delete static_cast<DocumentState*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
  return state;
}

}  // namespace tavro::host::gtk
