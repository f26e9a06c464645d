#pragma once
// What the host keeps for the document in a web view: the page document of the host core
// (handles, listeners, the close question, common/page_document.hpp), driven from the engine's
// signals, and the menus shown for it. The page document drops the document's state when the web
// view commits a new document (navigation, reload) and when the view goes, so nothing the page
// made outlives the page.

#include <memory>

#include "host/common/page_document.hpp"
#include "host/gtk/gtk_app.hpp"
#include "host/gtk/page_events.hpp"

namespace tavro::host::gtk {

class WindowEventWatch;

struct DocumentState {
  DocumentState(GtkApp& app, GtkHostWindow& window);
  ~DocumentState();
  DocumentState(const DocumentState&) = delete;
  DocumentState& operator=(const DocumentState&) = delete;

  GtkApp& app;
  GtkHostWindow& window;
  std::unique_ptr<MenuHost> menus;  // made by the menu group on first use
  GtkDocumentPort port{*this};      // before the page document, which uses it to its end
  PageDocument page;
  // Reads the window's facts for the page document's window events.
  std::unique_ptr<WindowEventWatch> window_watch;
};

// The state of the document now in `window`'s web view; made on first use. Null once the web
// view is gone.
DocumentState* document_state(GtkApp& app, GtkHostWindow& window);
// The state already made for `view`, or null.
DocumentState* existing_document_state(WebKitWebView* view);
// Drops the state of `view` now: its window is going, and the state refers to it (the view
// itself may live on a while, e.g. while its web process is busy).
void forget_document_state(WebKitWebView* view);

}  // namespace tavro::host::gtk
