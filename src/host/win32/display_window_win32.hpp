#pragma once
// The window operations of the display settings on a Win32 top-level window. No engine: the
// WebView2 host wraps its main window in this, and the window test drives it alone.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "host/display_window.hpp"

namespace tavro::host::win32 {

// The text every window operation fails with once the window is gone.
inline constexpr std::string_view kLoopGone =
    "runtime error: failed to send message to the webview";

// The styles of the two frame states. Frameless keeps the system menu and the minimise and
// maximise boxes, so the taskbar's menu and Win+arrow keys still work.
inline constexpr DWORD kFramedStyle = WS_OVERLAPPEDWINDOW;
inline constexpr DWORD kFramelessStyle = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

class Win32DisplayWindow : public DisplayWindow {
 public:
  explicit Win32DisplayWindow(HWND hwnd) : hwnd_(hwnd) {}

  Status set_fullscreen_borderless(bool on) override;
  Status set_frame_decorations(bool on) override;
  Status set_client_size(const WindowSize& size) override;
  std::expected<std::optional<MonitorInfo>, std::string> nearest_monitor() override;

  HWND hwnd() const { return hwnd_; }
  bool fullscreen() const { return fullscreen_; }
  bool decorated() const { return decorated_; }
  // The window's scale: its DPI over 96.
  double scale() const;

 private:
  // The style for the current state, the visibility and child bits of the present one kept.
  DWORD wanted_style() const;

  HWND hwnd_;
  bool fullscreen_ = false;
  bool decorated_ = true;
  // Where the window was before it went fullscreen; it goes back there when it leaves.
  std::optional<RECT> windowed_rect_;
};

// The outer window rectangle's size for a client area of `width` x `height` device pixels with
// `style` at `dpi`, and `hwnd`'s menu bar when it has one.
SIZE outer_size_for_client(HWND hwnd, LONG width, LONG height, DWORD style, DWORD ex_style,
                           UINT dpi);

}  // namespace tavro::host::win32

namespace tavro::host::win32 {

// WM_GETMINMAXINFO: the smallest outer size that keeps a client area of `min_client` logical
// pixels, and no upper bound of the window system's own (its default stops a window at the
// screen's size, which would cut a stored size larger than the screen).
void fill_min_max_info(HWND hwnd, MINMAXINFO& info, LogicalSize min_client);

}  // namespace tavro::host::win32
