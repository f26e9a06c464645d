#include "host/gtk/window_events.hpp"

#include <string>

#include "host/gtk/document_state.hpp"
#include "host/gtk/window_facts.hpp"
#include "host/gtk/x11_util.hpp"

namespace tavro::host::gtk {

WindowEventWatch::WindowEventWatch(DocumentState& document) : doc_(document) {
  GtkWindow* gw = doc_.window.gtk_window();
  if (gw == nullptr) return;
  if (const auto now = read_window_facts(doc_.window)) doc_.page.window_read(*now);
  link(gw, g_signal_connect(gw, "notify::is-active", G_CALLBACK(on_notify), this));
  link(gw, g_signal_connect(gw, "notify::scale-factor", G_CALLBACK(on_notify), this));
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(gw));
  link(settings, g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_notify), this));
  link(settings, g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                                  G_CALLBACK(on_notify), this));
  if (GdkSurface* surface = doc_.window.surface()) {
    link(surface, g_signal_connect(surface, "layout", G_CALLBACK(on_layout), this));
    // Only X11 tells where the window is, and a move alone changes nothing GTK reports.
    if (const gulong id = x11::watch_geometry(surface, on_geometry, this); id != 0) {
      link(gdk_surface_get_display(surface), id);
    }
  }
}

WindowEventWatch::~WindowEventWatch() {
  if (idle_ != 0) g_source_remove(idle_);
  for (auto& l : links_) {
    if (l->object == nullptr) continue;
    if (g_signal_handler_is_connected(l->object, l->handler)) {
      g_signal_handler_disconnect(l->object, l->handler);
    }
    g_object_remove_weak_pointer(l->object, reinterpret_cast<gpointer*>(&l->object));
  }
}

void WindowEventWatch::link(gpointer object, gulong handler) {
  auto l = std::make_unique<Link>(Link{G_OBJECT(object), handler});
  g_object_add_weak_pointer(l->object, reinterpret_cast<gpointer*>(&l->object));
  links_.push_back(std::move(l));
}

void WindowEventWatch::schedule() {
  if (idle_ != 0) return;
  // At the default idle priority the reading comes after GDK has handled the events and laid
  // the window out (its frame clock runs at a higher one), so a burst of configures during a
  // drag or a mode switch gives one reading per turn, not one per event.
  idle_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WindowEventWatch*>(data);
        self->idle_ = 0;
        self->read();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowEventWatch::read() {
  // Gone: the window has nothing more to tell.
  if (const auto now = read_window_facts(doc_.window)) doc_.page.window_read(*now);
}

void WindowEventWatch::on_notify(GObject*, GParamSpec*, gpointer self) {
  static_cast<WindowEventWatch*>(self)->schedule();
}

void WindowEventWatch::on_layout(GdkSurface*, int width, int height, gpointer self) {
  // The surface lays out on every relayout of the window, mostly at the same size.
  auto* watch = static_cast<WindowEventWatch*>(self);
  if (watch->surface_size_ == std::pair{width, height}) return;
  watch->surface_size_ = {width, height};
  watch->schedule();
}

void WindowEventWatch::on_geometry(void* self) {
  static_cast<WindowEventWatch*>(self)->schedule();
}

}  // namespace tavro::host::gtk
