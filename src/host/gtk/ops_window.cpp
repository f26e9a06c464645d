// window.*: facts about the window the call came from. Sizes and positions are in device pixels:
// sizes as {"width","height"}, positions as {"x","y"}.

#include <string>
#include <vector>

#include "host/gtk/host_ops.hpp"
#include "host/gtk/window_facts.hpp"
#include "host/gtk/x11_util.hpp"

namespace tavro::host::gtk {
namespace {

using nlohmann::json;

// A null monitor gives JSON null. Geometry is in logical pixels, scaled by that monitor's own
// factor: 1920 x 1080 at (1920, 0) with scale 2 gives size 3840 x 2160 and position (3840, 0). The
// name prefers the connector, then the model, else null.
json monitor_json(GdkMonitor* m) {
  if (m == nullptr) return nullptr;
  GdkRectangle geo{};
  gdk_monitor_get_geometry(m, &geo);
  const int sc = gdk_monitor_get_scale_factor(m);
  const char* connector = gdk_monitor_get_connector(m);
  const char* model = gdk_monitor_get_model(m);
  const char* name = connector != nullptr ? connector : model;
  return json{{"name", name != nullptr ? json(name) : json(nullptr)},
              {"size", size_json(geo.width * sc, geo.height * sc)},
              {"position", position_json(geo.x * sc, geo.y * sc)},
              {"scale_factor", sc}};
}

std::vector<GdkMonitor*> monitors(GdkDisplay* display) {
  std::vector<GdkMonitor*> out;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    // get_item hands out a new reference, released just below, so the vector holds borrowed
    // pointers.
    auto* m = GDK_MONITOR(g_list_model_get_item(list, i));
    out.push_back(m);
    g_object_unref(m);  // the display keeps its monitors alive
  }
  return out;
}

// The live window of a call; every handler below runs only while it exists.
struct Live {
  // The call's window and its GTK window, widget and display are fetched once in live and are
  // non-null for every handler.
  OpCall& call;
  GtkHostWindow& w;
  GtkWindow* gw;
  GtkWidget* widget;
  GdkDisplay* display;

  // With no surface, or one that is not a toplevel, the state is empty, so each flag test below
  // reads false.
  GdkToplevelState state() const {
    GdkSurface* s = w.surface();
    if (s == nullptr || !GDK_IS_TOPLEVEL(s)) return static_cast<GdkToplevelState>(0);
    return gdk_toplevel_get_state(GDK_TOPLEVEL(s));
  }
  x11::Rect client_rect() const { return gtk::client_rect(w); }
};

// Returns the gone-loop error when the window has no GTK window; otherwise builds the Live bundle
// once and hands it to F.
template <PageReply (*F)(Live&)>
PageReply live(OpCall& call) {
  GtkWindow* gw = call.window.gtk_window();
  if (gw == nullptr) return std::unexpected(std::string(kLoopGone));
  Live l{call, call.window, gw, GTK_WIDGET(gw), gtk_widget_get_display(GTK_WIDGET(gw))};
  return F(l);
}

PageReply get_all_windows(Live& l) {
  json labels = json::array();
  // Labels of every window in the order windows() gives them.
  for (GtkHostWindow* each : l.call.app.windows()) labels.push_back(std::string(each->label()));
  return ok(labels);
}

PageReply title(Live& l) {
  const char* t = gtk_window_get_title(l.gw);
  // A window without a title gives an empty string, not null.
  return ok(t != nullptr ? t : "");
}

PageReply theme(Live& l) { return ok(std::string(theme_name(theme_is_dark(l.widget)))); }
PageReply scale_factor(Live& l) { return ok(l.w.scale()); }

PageReply inner_position(Live& l) {
  // Only on X11 is the client position known; elsewhere the call is not available, while
  // inner_size still answers.
  if (!x11::is_x11(l.w.surface())) return std::unexpected(not_available(l.call.name));
  const auto r = l.client_rect();
  return ok(position_json(r.x, r.y));
}

PageReply inner_size(Live& l) {
  const auto r = l.client_rect();
  return ok(size_json(r.width, r.height));
}

PageReply outer_position(Live& l) {
  // An empty result from the window facts is reported as not available.
  const auto p = gtk::outer_position(l.w);
  if (!p) return std::unexpected(not_available(l.call.name));
  return ok(position_json(p->first, p->second));
}

// The whole window with its frame.
PageReply outer_size(Live& l) {
  // Outside X11 the widget's size times the scale is returned with no frame added. On X11 the
  // frame extents are added to the client rectangle: 800 x 600 with left 1, right 1, top 30,
  // bottom 1 gives 802 x 631.
  if (!x11::is_x11(l.w.surface())) {
    const int sc = l.w.scale();
    return ok(size_json(gtk_widget_get_width(l.widget) * sc, gtk_widget_get_height(l.widget) * sc));
  }
  const auto r = l.client_rect();
  const auto e = x11::frame_extents(l.w.surface());
  return ok(size_json(r.width + e.left + e.right, r.height + e.top + e.bottom));
}

PageReply cursor_position(Live& l) {
  // An unknown pointer position is reported as not available.
  const auto p = x11::pointer_position(l.display);
  if (!p) return std::unexpected(not_available(l.call.name));
  return ok(position_json(p->first, p->second));
}

PageReply current_monitor(Live& l) { return ok(monitor_json(l.w.monitor())); }

PageReply primary_monitor(Live& l) {
  // The X11 primary monitor is used when there is one; otherwise a display with exactly one
  // monitor uses that monitor, and with several the answer is null.
  GdkMonitor* m = x11::primary_monitor(l.display);
  if (m == nullptr) {
    const auto all = monitors(l.display);
    if (all.size() == 1) m = all.front();
  }
  return ok(monitor_json(m));
}

PageReply available_monitors(Live& l) {
  json list = json::array();
  for (GdkMonitor* m : monitors(l.display)) list.push_back(monitor_json(m));
  return ok(list);
}

PageReply monitor_from_point(Live& l) {
  // Both coordinates are required numbers; a missing or wrong one ends the call with that
  // argument's error.
  auto x = l.call.args.number("x");
  if (!x) return std::unexpected(x.error());
  auto y = l.call.args.number("y");
  if (!y) return std::unexpected(y.error());
  for (GdkMonitor* m : monitors(l.display)) {
    GdkRectangle geo{};
    gdk_monitor_get_geometry(m, &geo);
    const int sc = gdk_monitor_get_scale_factor(m);
    // Bounds are in device pixels and half-open: with monitors at 0 and 1920 at scale 1, x = 1920
    // falls on the second one.
    const double left = geo.x * sc;
    const double top = geo.y * sc;
    if (*x >= left && *x < left + geo.width * sc && *y >= top && *y < top + geo.height * sc) {
      return ok(monitor_json(m));
    }
  }
  // A point outside every monitor gives null, not an error.
  return ok(nullptr);
}

// Each flag reads false when the window has no toplevel surface.
PageReply is_always_on_top(Live& l) { return ok((l.state() & GDK_TOPLEVEL_STATE_ABOVE) != 0); }
PageReply is_closable(Live& l) { return ok(gtk_window_get_deletable(l.gw) != FALSE); }
PageReply is_decorated(Live& l) { return ok(gtk_window_get_decorated(l.gw) != FALSE); }
PageReply is_enabled(Live& l) { return ok(gtk_widget_get_sensitive(l.widget) != FALSE); }
PageReply is_focused(Live& l) { return ok(gtk_window_is_active(l.gw) != FALSE); }
PageReply is_fullscreen(Live& l) { return ok(gtk_window_is_fullscreen(l.gw) != FALSE); }
// GTK has one switch for resizing and maximising, and none against minimising.
PageReply is_resizable(Live& l) { return ok(gtk_window_get_resizable(l.gw) != FALSE); }
PageReply is_maximized(Live& l) { return ok(gtk_window_is_maximized(l.gw) != FALSE); }
PageReply is_minimizable(Live&) { return ok(true); }
PageReply is_minimized(Live& l) { return ok((l.state() & GDK_TOPLEVEL_STATE_MINIMIZED) != 0); }
// A shown but minimised window counts as not visible.
PageReply is_visible(Live& l) {
  return ok(gtk_widget_get_visible(l.widget) != FALSE &&
            (l.state() & GDK_TOPLEVEL_STATE_MINIMIZED) == 0);
}
// Names of other platforms' concepts (Android activities, iOS scenes).
PageReply none(Live&) { return ok(nullptr); }

// Each call flips between maximised and unmaximised, based on the state GTK reports at that
// moment.
PageReply toggle_maximize(Live& l) {
  if (gtk_window_is_maximized(l.gw)) {
    gtk_window_unmaximize(l.gw);
  } else {
    gtk_window_maximize(l.gw);
  }
  return ok(nullptr);
}

// window.is_maximizable uses is_resizable, and activity_name and scene_identifier always answer
// null.
constexpr OpEntry kOps[] = {
    {"window.get_all_windows", live<get_all_windows>},
    {"window.title", live<title>},
    {"window.theme", live<theme>},
    {"window.scale_factor", live<scale_factor>},
    {"window.inner_position", live<inner_position>},
    {"window.inner_size", live<inner_size>},
    {"window.outer_position", live<outer_position>},
    {"window.outer_size", live<outer_size>},
    {"window.cursor_position", live<cursor_position>},
    {"window.current_monitor", live<current_monitor>},
    {"window.primary_monitor", live<primary_monitor>},
    {"window.available_monitors", live<available_monitors>},
    {"window.monitor_from_point", live<monitor_from_point>},
    {"window.is_always_on_top", live<is_always_on_top>},
    {"window.is_closable", live<is_closable>},
    {"window.is_decorated", live<is_decorated>},
    {"window.is_enabled", live<is_enabled>},
    {"window.is_focused", live<is_focused>},
    {"window.is_fullscreen", live<is_fullscreen>},
    {"window.is_maximizable", live<is_resizable>},
    {"window.is_maximized", live<is_maximized>},
    {"window.is_minimizable", live<is_minimizable>},
    {"window.is_minimized", live<is_minimized>},
    {"window.is_resizable", live<is_resizable>},
    {"window.is_visible", live<is_visible>},
    {"window.activity_name", live<none>},
    {"window.scene_identifier", live<none>},
    {"window.toggle_maximize", live<toggle_maximize>},
};

}  // namespace

// The table is a static array, so the span stays valid for the life of the program.
std::span<const OpEntry> window_ops() { return kOps; }

}  // namespace tavro::host::gtk
