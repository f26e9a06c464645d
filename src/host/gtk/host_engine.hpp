#pragma once
// The GTK backend's facts for the host core's operations (common/operations.hpp): the engine of
// one call, its window's facts and its document's models shown with GTK.

#include <memory>

#include "host/common/engine.hpp"
#include "host/gtk/gtk_app.hpp"

namespace tavro::host::gtk {

struct DocumentState;

// The facts of a live window.
std::unique_ptr<WindowEngine> window_engine(GtkHostWindow& window);

// The menus of a document, shown with GTK (menu_gtk.cpp).
std::unique_ptr<MenuHost> make_gtk_menus(DocumentState& doc);

// A monitor as the core sees it, from what GDK reports: its connector (or else model) name, its
// geometry in logical pixels and its integer scale.
MonitorFacts monitor_facts(const char* connector, const char* model, const GdkRectangle& geo,
                           int scale);
// The same for `monitor`; nullopt for none.
std::optional<MonitorFacts> monitor_facts(GdkMonitor* monitor);

}  // namespace tavro::host::gtk
