#pragma once
// What the window operations and the window events read of a window: one reader for both, so
// an event's payload is always what the matching operation would answer. Device pixels.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/window_events.hpp"
#include "host/gtk/gtk_app.hpp"
#include "host/gtk/x11_util.hpp"

namespace tavro::host::gtk {

// Whether a theme of this name is dark, given the application's preference for dark themes.
bool theme_name_is_dark(std::string_view theme, bool prefer_dark);
// The theme `widget` is drawn with, from its display's settings.
bool theme_is_dark(GtkWidget* widget);

// The display's monitors; the display keeps them alive.
std::vector<GdkMonitor*> display_monitors(GdkDisplay* display);

// The rest needs the window alive (gtk_window() not null).

// The client area on the screen. Where the window system hides positions (Wayland) the position
// is 0, 0 and the size is GTK's idea of it: the child's, since a title bar the window draws
// itself is no part of the client area.
x11::Rect client_rect(const GtkHostWindow& window);
// The top left of the frame on the screen; nullopt where positions are not known (Wayland).
std::optional<std::pair<int, int>> outer_position(const GtkHostWindow& window);

// Everything the window events watch; nullopt once the window is gone.
std::optional<WindowFacts> read_window_facts(const GtkHostWindow& window);

}  // namespace tavro::host::gtk
