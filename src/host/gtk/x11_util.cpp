/*
 * Wraps Xlib calls on the X window behind a GDK surface: the client rectangle in root coordinates,
 * the window manager's frame extents, the pointer position, resizing, the window icon, and a watch
 * on moves and frame changes. Each entry point first checks is_x11, so on a null or non-X11
 * surface or display it returns nullopt, false, zero, nullptr or empty extents and can be called
 * on any backend. Resize and set_icon flush the connection at once. watch_geometry hooks GDK's
 * xevent signal and owns its GeometryWatch until that handler goes.
 */
#include "host/gtk/x11_util.hpp"

#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

namespace tavro::host::gtk::x11 {
namespace {

::Window xid(GdkSurface* surface) {
  return gdk_x11_surface_get_xid(surface);
}

Display* xdisplay(GdkSurface* surface) {
  return gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
}

// The X window and the frame-extents atom an event must match before changed is called with data.
struct GeometryWatch {
  ::Window window;
  Atom extents;
  void (*changed)(void*);
  void* data;
};

// Fires on a ConfigureNotify for the window (a move or resize) or a PropertyNotify on
// _NET_FRAME_EXTENTS; it ignores every other event and window.
gboolean on_xevent(GdkX11Display*, gpointer xevent, gpointer user) {
  const auto* ev = static_cast<const XEvent*>(xevent);
  const auto* watch = static_cast<const GeometryWatch*>(user);
  if (ev == nullptr) return FALSE;
  const bool configured = ev->type == ConfigureNotify && ev->xconfigure.window == watch->window;
  const bool framed = ev->type == PropertyNotify && ev->xproperty.window == watch->window &&
                      ev->xproperty.atom == watch->extents;
  if (configured || framed) watch->changed(watch->data);
  return FALSE;  // GDK's own handling comes after
}

}  // namespace

bool is_x11(GdkDisplay* display) {
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

bool is_x11(GdkSurface* surface) {
  return surface != nullptr && GDK_IS_X11_SURFACE(surface);
}

bool resize(GdkSurface* surface, int width, int height) {
  // Non-positive sizes are refused before the unsigned casts, where -1 would turn into a huge
  // width.
  if (!is_x11(surface) || width <= 0 || height <= 0) return false;
  Display* dpy = xdisplay(surface);
  XResizeWindow(dpy, xid(surface), static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(dpy);
  return true;
}

std::optional<Rect> client_rect(GdkSurface* surface) {
  if (!is_x11(surface)) return std::nullopt;
  Display* dpy = xdisplay(surface);
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(dpy, xid(surface), &attrs) == 0) return std::nullopt;
  int x = 0;
  int y = 0;
  ::Window child = 0;
  // The attributes give a position relative to the parent, which may be a window manager frame;
  // translating the origin to the root gives the screen position.
  if (XTranslateCoordinates(dpy, xid(surface), attrs.root, 0, 0, &x, &y, &child) == 0) {
    return std::nullopt;
  }
  return Rect{x, y, attrs.width, attrs.height};
}

Extents frame_extents(GdkSurface* surface) {
  Extents e;
  if (!is_x11(surface)) return e;
  Display* dpy = xdisplay(surface);
  // With only_if_exists set, a display where no window manager has made the atom gives 0, and the
  // extents stay empty.
  Atom prop = XInternAtom(dpy, "_NET_FRAME_EXTENTS", True);
  if (prop == 0) return e;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long rest = 0;
  unsigned char* data = nullptr;
  // Asks for four longs and keeps them only when all four arrive in 32-bit format; Xlib hands
  // 32-bit items over as longs.
  if (XGetWindowProperty(dpy, xid(surface), prop, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &rest, &data) == Success &&
      data != nullptr && format == 32 && count == 4) {
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    e = Extents{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                static_cast<int>(v[3])};
  }
  // Freed whenever Xlib returned data, even when the format or count check failed.
  if (data != nullptr) XFree(data);
  return e;
}

std::optional<std::pair<int, int>> pointer_position(GdkDisplay* display) {
  if (!is_x11(display)) return std::nullopt;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  ::Window root = DefaultRootWindow(dpy);
  ::Window root_ret = 0;
  ::Window child = 0;
  int rx = 0;
  int ry = 0;
  int wx = 0;
  int wy = 0;
  unsigned mask = 0;
  // Fails when the pointer is on another screen; the result is relative to the default root
  // window.
  if (XQueryPointer(dpy, root, &root_ret, &child, &rx, &ry, &wx, &wy, &mask) == 0) {
    return std::nullopt;
  }
  return std::pair{rx, ry};
}

bool set_icon(GdkSurface* surface, std::uint32_t width, std::uint32_t height,
              std::span<const std::uint8_t> rgba) {
  // The buffer must be exactly width * height * 4 bytes; a 16x16 icon needs 1024.
  if (!is_x11(surface) || width == 0 || height == 0 ||
      rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    return false;
  }
  // _NET_WM_ICON is a list of CARDINALs: width, height, then ARGB pixels; Xlib passes 32-bit
  // items as longs.
  std::vector<unsigned long> data;
  data.reserve(2 + static_cast<std::size_t>(width) * height);
  data.push_back(width);
  data.push_back(height);
  // Reorders RGBA into ARGB; the bytes 0x11, 0x22, 0x33, 0xFF become 0xFF112233.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned long r = rgba[i];
    const unsigned long g = rgba[i + 1];
    const unsigned long b = rgba[i + 2];
    const unsigned long a = rgba[i + 3];
    data.push_back((a << 24) | (r << 16) | (g << 8) | b);
  }
  Display* dpy = xdisplay(surface);
  // Here the atom is created if missing, since the property is being written.
  Atom prop = XInternAtom(dpy, "_NET_WM_ICON", False);
  XChangeProperty(dpy, xid(surface), prop, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()),
                  static_cast<int>(data.size()));
  XFlush(dpy);
  return true;
}

// Returns GDK's handler id, or 0 off X11. The destroy notify deletes the GeometryWatch when the
// handler is disconnected or the display goes, so whoever holds the id owns the watch's lifetime.
// Creating the atom if missing gives PropertyNotify a real atom to compare.
unsigned long watch_geometry(GdkSurface* surface, void (*changed)(void*), void* data) {
  if (!is_x11(surface)) return 0;
  auto* watch = new GeometryWatch{
      xid(surface), XInternAtom(xdisplay(surface), "_NET_FRAME_EXTENTS", False), changed, data};
  return g_signal_connect_data(
      gdk_surface_get_display(surface), "xevent", G_CALLBACK(on_xevent), watch,
      [](gpointer p, GClosure*) { delete static_cast<GeometryWatch*>(p); }, GConnectFlags{});
}

// nullptr off X11, where no primary monitor is asked for.
GdkMonitor* primary_monitor(GdkDisplay* display) {
  if (!is_x11(display)) return nullptr;
  return gdk_x11_display_get_primary_monitor(display);
}

}  // namespace tavro::host::gtk::x11
