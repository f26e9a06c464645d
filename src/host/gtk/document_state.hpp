#pragma once
// What the host keeps for the document in a web view: the handles it gave out, what they show
// (menus, tray icons) and the page's event listeners with their queue. All of it is dropped when
// the web view commits a new document (navigation, reload) and when the view goes, so nothing the
// page made outlives the page.

#include <memory>

#include "host/common/events.hpp"
#include "host/common/menus.hpp"
#include "host/common/page_limits.hpp"
#include "host/common/resources.hpp"
#include "host/common/workers.hpp"
#include "host/gtk/gtk_app.hpp"

namespace tavro::host::gtk {

class WindowEventWatch;

struct DocumentState {
  DocumentState(GtkApp& app, GtkHostWindow& window);
  ~DocumentState();
  DocumentState(const DocumentState&) = delete;
  DocumentState& operator=(const DocumentState&) = delete;

  // Drops everything of the document: what is shown first, then the handles and listeners.
  void reset();

  GtkApp& app;
  GtkHostWindow& window;
  DocumentLife life;      // renewed with each document: late work for the last one keeps nothing
  ImageBudget images;     // before the handles: the images give their share back as they go
  MenuBudget menu_nodes;  // so do the menu nodes
  ResourceTable resources;
  std::unique_ptr<MenuHost> menus;  // made by the menu group on first use
  EventHub events;
  CloseGate close_gate;
  guint flush_source = 0;    // idle source sending queued deliveries
  guint close_timer = 0;     // deadline of a pending close question
  gulong close_handler = 0;  // the window's close-request handler
  // Sends the window's events (resized, moved, …) to the listeners; kept across documents, so
  // the first reading of a new document compares with the window as it really was.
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
