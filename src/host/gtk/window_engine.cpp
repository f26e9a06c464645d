// The facts of a GTK window and its web view for the window.* and webview.* operations, in
// device pixels.

#include <string>
#include <vector>

#include "host/gtk/host_engine.hpp"
#include "host/gtk/window_facts.hpp"
#include "host/gtk/x11_util.hpp"

namespace tavro::host::gtk {

// The name prefers the connector and falls back to the model, and is nullopt when neither is
// known. GDK's logical geometry is multiplied by the integer scale into device pixels: 1920x1080
// at 0, 0 with scale 2 becomes 3840x2160 with a scale factor of 2.0.
MonitorFacts monitor_facts(const char* connector, const char* model, const GdkRectangle& geo,
                           int scale) {
  const char* name = connector != nullptr ? connector : model;
  return MonitorFacts{name != nullptr ? std::optional<std::string>(name) : std::nullopt,
                      PixelSize{geo.width * scale, geo.height * scale},
                      PixelPoint{geo.x * scale, geo.y * scale}, static_cast<double>(scale)};
}

// A null monitor yields nullopt, which covers x11::primary_monitor off X11.
std::optional<MonitorFacts> monitor_facts(GdkMonitor* m) {
  if (m == nullptr) return std::nullopt;
  GdkRectangle geo{};
  gdk_monitor_get_geometry(m, &geo);
  return monitor_facts(gdk_monitor_get_connector(m), gdk_monitor_get_model(m), geo,
                       gdk_monitor_get_scale_factor(m));
}

namespace {

// Answers the window and webview operations by reading GTK, GDK and X live on each call; it keeps
// only the window, widget and display pointers taken at construction, so the GtkHostWindow must
// outlive it.
class GtkWindowEngine final : public WindowEngine {
 public:
  explicit GtkWindowEngine(GtkHostWindow& w)
      : w_(w),
        gw_(w.gtk_window()),
        widget_(GTK_WIDGET(gw_)),
        display_(gtk_widget_get_display(widget_)) {}

  std::string title() const override {
    const char* t = gtk_window_get_title(gw_);
    return t != nullptr ? t : "";
  }
  double scale_factor() const override { return w_.scale(); }
  // The optional is always set here; the theme is always known from the settings.
  std::optional<bool> dark_theme() const override { return theme_is_dark(widget_); }

  std::optional<PixelPoint> inner_position() const override {
    // Off X11, client_rect reports 0, 0 instead of a real position, so no position is given.
    if (!x11::is_x11(w_.surface())) return std::nullopt;
    const auto r = client_rect(w_);
    return PixelPoint{r.x, r.y};
  }
  PixelSize inner_size() const override {
    // Off X11 this is the child widget's size times the scale.
    const auto r = client_rect(w_);
    return PixelSize{r.width, r.height};
  }
  std::optional<PixelPoint> outer_position() const override {
    const auto p = gtk::outer_position(w_);
    if (!p) return std::nullopt;
    return PixelPoint{p->first, p->second};
  }
  // The whole window with its frame.
  PixelSize outer_size() const override {
    // With no frame extents to add off X11, the window widget's own size is used, which includes a
    // title bar the window draws itself.
    if (!x11::is_x11(w_.surface())) {
      const int sc = w_.scale();
      return PixelSize{gtk_widget_get_width(widget_) * sc, gtk_widget_get_height(widget_) * sc};
    }
    // On X11 the window manager's frame is added to the client area; 800x600 with left 2, right 2,
    // top 30 and bottom 2 gives 804x632.
    const auto r = client_rect(w_);
    const auto e = x11::frame_extents(w_.surface());
    return PixelSize{r.width + e.left + e.right, r.height + e.top + e.bottom};
  }
  std::optional<PixelPoint> cursor_position() const override {
    // In root window coordinates, and nullopt off X11.
    const auto p = x11::pointer_position(display_);
    if (!p) return std::nullopt;
    return PixelPoint{p->first, p->second};
  }

  WindowFlags flags() const override {
    // With no toplevel surface the state is empty, so always_on_top and minimized read false.
    const GdkToplevelState state = toplevel_state();
    // GTK has one switch for resizing and maximising, and none against minimising.
    const bool resizable = gtk_window_get_resizable(gw_) != FALSE;
    // A minimized window counts as not visible even while GTK marks it shown; minimizable is
    // always true.
    return WindowFlags{
        .always_on_top = (state & GDK_TOPLEVEL_STATE_ABOVE) != 0,
        .closable = gtk_window_get_deletable(gw_) != FALSE,
        .decorated = gtk_window_get_decorated(gw_) != FALSE,
        .enabled = gtk_widget_get_sensitive(widget_) != FALSE,
        .focused = gtk_window_is_active(gw_) != FALSE,
        .fullscreen = gtk_window_is_fullscreen(gw_) != FALSE,
        .maximizable = resizable,
        .maximized = gtk_window_is_maximized(gw_) != FALSE,
        .minimizable = true,
        .minimized = (state & GDK_TOPLEVEL_STATE_MINIMIZED) != 0,
        .resizable = resizable,
        .visible =
            gtk_widget_get_visible(widget_) != FALSE && (state & GDK_TOPLEVEL_STATE_MINIMIZED) == 0,
    };
  }

  std::optional<MonitorFacts> current_monitor() const override {
    return monitor_facts(w_.monitor());
  }
  std::optional<MonitorFacts> primary_monitor() const override {
    return monitor_facts(x11::primary_monitor(display_));
  }
  std::vector<MonitorFacts> monitors() const override {
    std::vector<MonitorFacts> out;
    // Items read from the display's list are non-null, so each optional here is set.
    for (GdkMonitor* m : display_monitors(display_)) out.push_back(*monitor_facts(m));
    return out;
  }

  void toggle_maximize() override {
    if (gtk_window_is_maximized(gw_)) {
      gtk_window_unmaximize(gw_);
    } else {
      gtk_window_maximize(gw_);
    }
  }

  // The web view's place inside its window's client area.
  PixelPoint webview_position() const override {
    const int sc = w_.scale();
    graphene_point_t origin{};
    graphene_point_t at{};
    // Maps the web view's origin into window coordinates; when GTK cannot relate the two widgets,
    // the position falls back to 0, 0.
    if (!gtk_widget_compute_point(GTK_WIDGET(w_.web_view()), widget_, &origin, &at)) at = origin;
    // Scaled to device pixels and truncated toward zero.
    return PixelPoint{static_cast<int>(at.x * sc), static_cast<int>(at.y * sc)};
  }
  PixelSize webview_size() const override {
    const int sc = w_.scale();
    GtkWidget* view = GTK_WIDGET(w_.web_view());
    return PixelSize{gtk_widget_get_width(view) * sc, gtk_widget_get_height(view) * sc};
  }
  bool toggle_devtools() override {
    WebKitWebView* view = w_.web_view();
    // Developer extras are switched on first, because the inspector is not available without them.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // An inspector that has its own web view is open, so it closes; otherwise it opens. Either way
    // the call reports success.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return true;
  }

 private:
  GdkToplevelState toplevel_state() const {
    GdkSurface* s = w_.surface();
    // Before the surface exists, or on a non-toplevel surface, this returns an empty state instead
    // of asking GDK.
    if (s == nullptr || !GDK_IS_TOPLEVEL(s)) return static_cast<GdkToplevelState>(0);
    return gdk_toplevel_get_state(GDK_TOPLEVEL(s));
  }

  GtkHostWindow& w_;
  GtkWindow* gw_;
  GtkWidget* widget_;
  GdkDisplay* display_;
};

}  // namespace

std::unique_ptr<WindowEngine> window_engine(GtkHostWindow& window) {
  // No engine is built once the window or its view is gone, so callers must handle nullptr.
  if (window.gtk_window() == nullptr || window.web_view() == nullptr) return nullptr;
  return std::make_unique<GtkWindowEngine>(window);
}

}  // namespace tavro::host::gtk
