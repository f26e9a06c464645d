#pragma once
// What the host keeps for the document in a web view: the handles it gave out, what they show
// (menus, tray icons) and the page's event listeners. All of it is dropped when the web view commits a new document
// (navigation, reload) and when the view goes, so nothing the page made outlives the page.

#include <memory>

#include "host/common/events.hpp"
#include "host/common/menus.hpp"
#include "host/common/resources.hpp"
#include "host/gtk/gtk_app.hpp"

namespace tavro::host::gtk {

struct DocumentState {
  DocumentState(GtkApp& app, GtkHostWindow& window)
      : app(app),
        window(window),
        events(std::string(window.label()), std::string(window.webview_label())) {}
  ~DocumentState() { reset(); }
  DocumentState(const DocumentState&) = delete;
  DocumentState& operator=(const DocumentState&) = delete;

  // Drops everything: what is shown first, then the handles.
  void reset() {
    menus.reset();
    resources.close_all();
    events.clear();
  }

  GtkApp& app;
  GtkHostWindow& window;
  ResourceTable resources;
  std::unique_ptr<MenuHost> menus;  // made by the menu group on first use
  EventHub events;
};

// The state of the document now in `window`'s web view; made on first use. Null once the web
// view is gone.
DocumentState* document_state(GtkApp& app, GtkHostWindow& window);

}  // namespace tavro::host::gtk
