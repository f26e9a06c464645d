#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "host/gtk/document_state.hpp"
#include "host/gtk/gtk_app.hpp"
#include "host/gtk/window_facts.hpp"
#include "host/gtk/x11_util.hpp"

namespace tavro::host::gtk {
namespace {

// What the window draws around its child itself (a client-side title bar, as on Wayland), in
// logical pixels: the window's minimum size less its child's. Zero when the window manager draws
// the frame, and in fullscreen.
std::pair<int, int> own_decoration_size(GtkWindow* window) {
  GtkWidget* child = gtk_window_get_child(window);
  if (child == nullptr || !gtk_window_get_decorated(window) || gtk_window_is_fullscreen(window)) {
    return {0, 0};
  }
  auto minimum = [](GtkWidget* widget, GtkOrientation orientation) {
    int size = 0;
    gtk_widget_measure(widget, orientation, -1, &size, nullptr, nullptr, nullptr);
    return size;
  };
  return {std::max(0, minimum(GTK_WIDGET(window), GTK_ORIENTATION_HORIZONTAL) -
                          minimum(child, GTK_ORIENTATION_HORIZONTAL)),
          std::max(0, minimum(GTK_WIDGET(window), GTK_ORIENTATION_VERTICAL) -
                          minimum(child, GTK_ORIENTATION_VERTICAL))};
}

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
  g_weak_ref_clear(&view_ref_);
  if (pending_source_ != 0) g_source_remove(pending_source_);
  if (confirm_source_ != 0) g_source_remove(confirm_source_);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
  }
}

void GtkHostWindow::attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  web_view_ = view;
  g_weak_ref_init(&view_ref_, view);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<GtkHostWindow*>(data);
                     // What the page held goes with the window, not with the view: the view
                     // can outlive it, and the document's state refers to the window.
                     g_autoptr(GObject) view = G_OBJECT(g_weak_ref_get(&self->view_ref_));
                     if (view != nullptr) forget_document_state(WEBKIT_WEB_VIEW(view));
                     self->detach();
                     self->app_.window_destroyed(self);
                   }),
                   this);
  // The player's own input, seen before the page: the page's synthetic events never pass here.
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect_data(
      input, "event", G_CALLBACK(on_input), new std::shared_ptr<InputStamp>(input_),
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<InputStamp>*>(p); },
      G_CONNECT_DEFAULT);
  gtk_widget_add_controller(GTK_WIDGET(web_view_), input);
  gtk_widget_get_size_request(GTK_WIDGET(web_view_), &min_size_.first, &min_size_.second);
  g_signal_connect(window_, "notify::fullscreened",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* self = static_cast<GtkHostWindow*>(data);
                     self->fit_minimum_to_state();
                     self->confirm_fullscreen();
                     self->apply_pending_size();
                   }),
                   this);
  g_signal_connect(window_, "notify::maximized",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     static_cast<GtkHostWindow*>(data)->fit_minimum_to_state();
                   }),
                   this);
  // The default size the window was made with is its client size; a title bar the window draws
  // itself is known only once it is realised, which presenting does before the first frame.
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window_, &width, &height);
  gtk_window_present(window_);
  if (width > 0 && height > 0) {
    client_size_ = {width, height};
    apply_client_size();
  }
}

void GtkHostWindow::apply_client_size() {
  if (window_ == nullptr || !client_size_) return;
  const auto [extra_w, extra_h] = own_decoration_size(window_);
  gtk_window_set_default_size(window_, client_size_->first + extra_w,
                              client_size_->second + extra_h);
}

void GtkHostWindow::fit_minimum_to_state() {
  if (window_ == nullptr || web_view_ == nullptr || x11::is_x11(surface())) return;
  // A Wayland compositor gives a fullscreen or maximised window its exact size, and a buffer
  // larger than that is a protocol error that ends the connection (and the program). On an
  // output smaller than the minimum the compositor's size must win; the minimum returns with
  // the floating window.
  const bool forced = gtk_window_is_fullscreen(window_) || gtk_window_is_maximized(window_);
  if (forced) {
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), -1, -1);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), min_size_.first, min_size_.second);
  }
}

void GtkHostWindow::confirm_fullscreen() {
  if (window_ == nullptr) fullscreen_request_time_ = 0;
  if (fullscreen_request_time_ == 0) return;
  // GTK drops a request to leave a state the compositor has not confirmed yet, and a state the
  // compositor reports may still be the answer to an earlier request: quick switches can end in
  // the state before the last. For a while after a request, a state that differs from it is
  // asked for again; after that, changes the compositor makes on its own (a user's shortcut)
  // are left alone.
  constexpr gint64 kSettleMicroseconds = 5 * G_USEC_PER_SEC;
  if (g_get_monotonic_time() - fullscreen_request_time_ > kSettleMicroseconds) {
    fullscreen_request_time_ = 0;
    return;
  }
  if ((gtk_window_is_fullscreen(window_) != FALSE) == fullscreen_requested_) {
    if (!fullscreen_requested_) reassert_client_size();
    return;
  }
  if (fullscreen_requested_) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

void GtkHostWindow::reassert_client_size() {
  // The compositor's answer to leaving fullscreen may come after the stored size was set, and
  // it brings back the size from before fullscreen: set the stored size again while that can
  // happen. A maximised window, or one the output is too small for, keeps the compositor's size.
  if (!client_size_ || size_pending_ || web_view_ == nullptr || gtk_window_is_maximized(window_)) {
    return;
  }
  const int width = gtk_widget_get_width(GTK_WIDGET(web_view_));
  const int height = gtk_widget_get_height(GTK_WIDGET(web_view_));
  if (width == client_size_->first && height == client_size_->second) return;
  if (GdkMonitor* m = monitor()) {
    GdkRectangle geo{};
    gdk_monitor_get_geometry(m, &geo);
    if (client_size_->first > geo.width || client_size_->second > geo.height) return;
  }
  apply_client_size();
  gtk_widget_queue_resize(GTK_WIDGET(window_));
}

void GtkHostWindow::watch_fullscreen() {
  fullscreen_request_time_ = g_get_monotonic_time();
  if (confirm_source_ != 0) return;
  // Also checked on a timer: a dropped request brings no state change to react to.
  confirm_source_ = g_timeout_add(
      250,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkHostWindow*>(data);
        self->confirm_fullscreen();
        if (self->fullscreen_request_time_ != 0) return G_SOURCE_CONTINUE;
        self->confirm_source_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkHostWindow::apply_pending_size() {
  if (window_ == nullptr || !size_pending_ || gtk_window_is_fullscreen(window_) ||
      pending_source_ != 0) {
    return;
  }
  // The state changes while GTK handles the compositor's configure, which then goes on to
  // restore the size from before fullscreen: the size is set after that, from the loop.
  pending_source_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkHostWindow*>(data);
        self->pending_source_ = 0;
        if (self->size_pending_) {
          self->size_pending_ = false;
          self->apply_client_size();
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

gboolean GtkHostWindow::on_input(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
      // Alt alone, as in Alt+F4, gives the page nothing.
      if (gdk_key_event_is_modifier(event)) break;
      [[fallthrough]];
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN: {
      InputStamp& stamp = **static_cast<std::shared_ptr<InputStamp>*>(data);
      ++stamp.count;
      stamp.at = g_get_monotonic_time();
      break;
    }
    default:
      break;
  }
  return FALSE;
}

std::optional<UserInput> GtkHostWindow::last_input() const {
  if (input_->count == 0) return std::nullopt;
  const gint64 age_us = g_get_monotonic_time() - input_->at;
  return UserInput{input_->count, std::chrono::milliseconds(age_us / 1000)};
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
  GdkMonitor* best = nullptr;
  double best_d = std::numeric_limits<double>::infinity();
  for (GdkMonitor* m : display_monitors(display)) {
    GdkRectangle geo{};
    gdk_monitor_get_geometry(m, &geo);
    const double d = distance2(geo, cx, cy);
    if (d < best_d) {
      best_d = d;
      best = m;
    }
  }
  return best;
}

bool GtkHostWindow::fullscreen() const {
  if (window_ == nullptr) return false;
  return fullscreen_request_time_ != 0 ? fullscreen_requested_
                                       : gtk_window_is_fullscreen(window_) != FALSE;
}

Status GtkHostWindow::set_fullscreen_borderless(bool on) {
  if (window_ == nullptr) return std::unexpected(std::string(kLoopGone));
  fullscreen_requested_ = on;
  // The X window manager takes the requests in order; a Wayland compositor's answers are
  // watched for a while (confirm_fullscreen).
  if (!x11::is_x11(surface())) watch_fullscreen();
  if (on) {
    // Fullscreen through the window manager covers the window's monitor without a video-mode
    // change.
    size_pending_ = false;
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
  if (!x11::is_x11(surface())) {
    // Wayland: the compositor alone sizes a fullscreen window, and answers a request to leave
    // fullscreen later with a configure of its own; a default size set before that is replaced
    // by the size the window had before fullscreen. So the size waits until the window is out.
    if (fullscreen_requested_) return {};
    client_size_ = {(w + sc - 1) / sc, (h + sc - 1) / sc};
    size_pending_ = gtk_window_is_fullscreen(window_) != FALSE;
    if (!size_pending_) apply_client_size();
    return {};
  }
  // GTK keeps the size as its default size (used when the window is mapped again) but applies it
  // to a mapped window only lazily, and not at all when it believes the size unchanged; the X
  // window itself is resized at once so that the request reaches the window manager in order.
  client_size_ = {(w + sc - 1) / sc, (h + sc - 1) / sc};
  gtk_window_set_default_size(window_, client_size_->first, client_size_->second);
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
