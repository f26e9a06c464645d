#pragma once
// Files dragged from the desktop over the window: events to the page in its web view
// (host/common/file_drops.hpp) instead of the engine's own handling. Other drags (text, links,
// images) reach the engine as before.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tavro::host::gtk {

void watch_file_drops(GtkWindow* window, WebKitWebView* view);

}  // namespace tavro::host::gtk
