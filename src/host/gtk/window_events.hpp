#pragma once
// The window events of a document (host/common/window_events.hpp), watched from the toolkit:
// the window's focus and scale, the display's theme settings, the surface's size and, on X11,
// the X window's moves. Every notification only asks for a reading on the next idle turn of the
// loop; the page document sends the page one event per fact that changed since the last one.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "host/common/window_events.hpp"
#include "host/gtk/gtk_app.hpp"

namespace tavro::host::gtk {

struct DocumentState;

class WindowEventWatch {
 public:
  // Starts from the window as it is now: only what changes after this is sent.
  explicit WindowEventWatch(DocumentState& document);
  ~WindowEventWatch();
  WindowEventWatch(const WindowEventWatch&) = delete;
  WindowEventWatch& operator=(const WindowEventWatch&) = delete;

 private:
  // One signal handler on an object that may go before the watch does (the window is destroyed
  // before its web view, which owns the document state).
  struct Link {
    GObject* object;  // cleared by GObject when it goes
    gulong handler;
  };
  void link(gpointer object, gulong handler);
  // Asks for a reading on the next idle turn (one for any number of calls before it).
  void schedule();
  void read();

  static void on_notify(GObject*, GParamSpec*, gpointer self);
  static void on_layout(GdkSurface*, int width, int height, gpointer self);
  static void on_geometry(void* self);

  DocumentState& doc_;
  std::vector<std::unique_ptr<Link>> links_;
  std::pair<int, int> surface_size_{-1, -1};  // logical; the surface lays out far more often
  guint idle_ = 0;
};

}  // namespace tavro::host::gtk
