#include <cmath>
#include <limits>

#include "host/gtk/gtk_app.hpp"
#include "host/gtk/x11_util.hpp"

namespace tavro::host::gtk {
namespace {

// Squared distance from a point to a rectangle (0 inside it).
double distance2(const GdkRectangle& r, double x, double y) {
  const double dx = x < r.x ? r.x - x : (x > r.x + r.width ? x - (r.x + r.width) : 0);
  const double dy = y < r.y ? r.y - y : (y > r.y + r.height ? y - (r.y + r.height) : 0);
  return dx * dx + dy * dy;
}

}  // namespace

GtkHostWindow::GtkHostWindow(GtkApp& app, std::string label, std::string webview_label)
    : app_(app), label_(std::move(label)), webview_label_(std::move(webview_label)) {}

GtkHostWindow::~GtkHostWindow() {
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
  }
}

void GtkHostWindow::attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  web_view_ = view;
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<GtkHostWindow*>(data);
                     self->detach();
                     self->app_.window_destroyed(self);
                   }),
                   this);
  gtk_window_present(window_);
}

void GtkHostWindow::detach() {
  window_ = nullptr;
  web_view_ = nullptr;
}

GdkSurface* GtkHostWindow::surface() const {
  if (window_ == nullptr) return nullptr;
  return gtk_native_get_surface(GTK_NATIVE(window_));
}

int GtkHostWindow::scale() const {
  if (GdkSurface* s = surface()) return gdk_surface_get_scale_factor(s);
  if (window_ != nullptr) return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return 1;
}

GdkMonitor* GtkHostWindow::monitor() const {
  GdkSurface* s = surface();
  if (s == nullptr) return nullptr;
  GdkDisplay* display = gdk_surface_get_display(s);
  if (GdkMonitor* m = gdk_display_get_monitor_at_surface(display, s)) return m;

  // The window overlaps no monitor: take the one nearest to the window's centre.
  double cx = 0;
  double cy = 0;
  if (auto r = x11::client_rect(s)) {
    const int sc = scale();
    cx = (r->x + r->width / 2.0) / sc;
    cy = (r->y + r->height / 2.0) / sc;
  }
  GListModel* monitors = gdk_display_get_monitors(display);
  GdkMonitor* best = nullptr;
  double best_d = std::numeric_limits<double>::infinity();
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* m = GDK_MONITOR(g_list_model_get_item(monitors, i));
    GdkRectangle geo{};
    gdk_monitor_get_geometry(m, &geo);
    const double d = distance2(geo, cx, cy);
    if (d < best_d) {
      best_d = d;
      best = m;
    }
    g_object_unref(m);  // the display keeps its monitors alive
  }
  return best;
}

Status GtkHostWindow::set_fullscreen_borderless(bool on) {
  if (window_ == nullptr) return std::unexpected(std::string(kLoopGone));
  if (on) {
    // Fullscreen through the window manager covers the window's monitor without a video-mode
    // change.
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
  return {};
}

Status GtkHostWindow::set_frame_decorations(bool on) {
  if (window_ == nullptr) return std::unexpected(std::string(kLoopGone));
  gtk_window_set_decorated(window_, on ? TRUE : FALSE);
  return {};
}

Status GtkHostWindow::set_client_size(const WindowSize& size) {
  if (window_ == nullptr) return std::unexpected(std::string(kLoopGone));
  const int sc = scale();
  double device_w = 0;
  double device_h = 0;
  if (const auto* logical = std::get_if<LogicalSize>(&size)) {
    device_w = logical->width * sc;
    device_h = logical->height * sc;
  } else {
    const auto& physical = std::get<PhysicalSize>(size);
    device_w = physical.width;
    device_h = physical.height;
  }
  constexpr double kMax = std::numeric_limits<int>::max() / 2.0;
  if (!(device_w >= 1 && device_h >= 1 && device_w <= kMax && device_h <= kMax)) {
    return std::unexpected("invalid client size " + std::to_string(device_w) + " x " +
                           std::to_string(device_h));
  }
  const int w = static_cast<int>(std::lround(device_w));
  const int h = static_cast<int>(std::lround(device_h));
  // GTK keeps the size as its default size (used when the window is mapped again) but applies it
  // to a mapped window only lazily, and not at all when it believes the size unchanged; the X
  // window itself is resized at once so that the request reaches the window manager in order.
  gtk_window_set_default_size(window_, (w + sc - 1) / sc, (h + sc - 1) / sc);
  x11::resize(surface(), w, h);
  return {};
}

std::expected<std::optional<MonitorInfo>, std::string> GtkHostWindow::nearest_monitor() {
  if (window_ == nullptr) return std::unexpected(std::string(kLoopGone));
  GdkMonitor* m = monitor();
  if (m == nullptr) return std::optional<MonitorInfo>{};
  GdkRectangle geo{};
  gdk_monitor_get_geometry(m, &geo);
  const int sc = gdk_monitor_get_scale_factor(m);
  return std::optional<MonitorInfo>{MonitorInfo{static_cast<std::uint32_t>(geo.width * sc),
                                                static_cast<std::uint32_t>(geo.height * sc)}};
}

}  // namespace tavro::host::gtk
