#pragma once
// The few things GTK 4 does not do exactly on X11, done on the X window itself. Kept in its own
// translation unit because Xlib's macros (Status, Bool, None, …) clash with ordinary C++ names.

#include <cstdint>
#include <optional>
#include <span>

typedef struct _GdkSurface GdkSurface;
typedef struct _GdkDisplay GdkDisplay;
typedef struct _GdkMonitor GdkMonitor;

namespace tavro::host::gtk::x11 {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Extents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

bool is_x11(GdkDisplay* display);
bool is_x11(GdkSurface* surface);

// Resizes the X window behind `surface` to width × height device pixels and flushes the request.
bool resize(GdkSurface* surface, int width, int height);

// The X window's client area on the root window, in device pixels.
std::optional<Rect> client_rect(GdkSurface* surface);

// The frame the window manager drew around the window (_NET_FRAME_EXTENTS), in device pixels.
Extents frame_extents(GdkSurface* surface);

// The pointer's position on the root window, in device pixels.
std::optional<std::pair<int, int>> pointer_position(GdkDisplay* display);

// Sets _NET_WM_ICON from straight RGBA pixels.
bool set_icon(GdkSurface* surface, std::uint32_t width, std::uint32_t height,
              std::span<const std::uint8_t> rgba);

// Calls `changed(data)` for every event that may have moved or resized the X window behind
// `surface`: its ConfigureNotify (also the window manager's synthetic one when it moves the
// frame) and a change of its frame extents. It is called before GDK handles the event. Returns the
// handler id on the display's "xevent" signal, 0 when not on X11; disconnecting it frees the
// watch.
unsigned long watch_geometry(GdkSurface* surface, void (*changed)(void*), void* data);

// The monitor the X server calls primary, if any.
GdkMonitor* primary_monitor(GdkDisplay* display);

}  // namespace tavro::host::gtk::x11
