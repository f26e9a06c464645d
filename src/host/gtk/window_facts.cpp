/*
 * Reads what the window operations and window events report about a window: its client rectangle,
 * frame position, focus, scale and theme. On X11 the positions come from the X server through the
 * x11 helpers, while elsewhere client_rect falls back to the child widget's size at 0, 0 and outer
 * positions are nullopt. read_window_facts takes one client_rect reading and derives the outer
 * position from it, so an event payload and an operation's answer come out the same way.
 */
#include "host/gtk/window_facts.hpp"

#include <cctype>
#include <string>

namespace tavro::host::gtk {
namespace {

// Moves the client origin back by the left and top frame extents; a client at 100, 80 with left 2
// and top 30 gives 98, 50. It takes the client rect as an argument so one reading can serve both
// size and position.
std::optional<std::pair<int, int>> outer_position_of(const GtkHostWindow& window,
                                                     const x11::Rect& client) {
  if (!x11::is_x11(window.surface())) return std::nullopt;
  const auto e = x11::frame_extents(window.surface());
  return std::pair{client.x - e.left, client.y - e.top};
}

}  // namespace

std::vector<GdkMonitor*> display_monitors(GdkDisplay* display) {
  std::vector<GdkMonitor*> out;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* m = GDK_MONITOR(g_list_model_get_item(list, i));
    out.push_back(m);
    g_object_unref(m);  // the display keeps its monitors alive
  }
  return out;
}

// Lowercases byte by byte, so "Adwaita-Dark" and "Foo:dark" both count as dark; a true prefer_dark
// decides alone, whatever the name.
bool theme_name_is_dark(std::string_view theme, bool prefer_dark) {
  std::string lower(theme);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return prefer_dark || lower.ends_with("-dark") || lower.ends_with(":dark");
}

bool theme_is_dark(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  g_autofree char* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  // A theme with no name reads as empty, which leaves only the dark preference to decide.
  return theme_name_is_dark(theme != nullptr ? theme : "", prefer_dark != FALSE);
}

x11::Rect client_rect(const GtkHostWindow& window) {
  // Off X11, or when X fails, the size falls back to the child widget, which leaves out a title
  // bar the window draws itself, scaled to device pixels.
  if (auto r = x11::client_rect(window.surface())) return *r;
  const int sc = window.scale();
  GtkWindow* gw = window.gtk_window();
  GtkWidget* area = GTK_WIDGET(gw);
  if (GtkWidget* child = gtk_window_get_child(gw)) area = child;
  return x11::Rect{0, 0, gtk_widget_get_width(area) * sc, gtk_widget_get_height(area) * sc};
}

std::optional<std::pair<int, int>> outer_position(const GtkHostWindow& window) {
  if (!x11::is_x11(window.surface())) return std::nullopt;
  return outer_position_of(window, client_rect(window));
}

// Null only when the GTK window is gone; every other field is read live on each call.
std::optional<WindowFacts> read_window_facts(const GtkHostWindow& window) {
  GtkWindow* gw = window.gtk_window();
  if (gw == nullptr) return std::nullopt;
  const auto r = client_rect(window);
  return WindowFacts{r.width,
                     r.height,
                     outer_position_of(window, r),
                     gtk_window_is_active(gw) != FALSE,
                     static_cast<double>(window.scale()),
                     theme_is_dark(GTK_WIDGET(gw))};
}

}  // namespace tavro::host::gtk
