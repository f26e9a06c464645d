/*
 * Applies fullscreen, frame, size and monitor requests to a Win32 window. Each operation picks a
 * style through wanted_style, sizes the outer rectangle through outer_size_for_client at the
 * window's DPI, and applies the result with SetWindowPos. The fields fullscreen_, decorated_ and
 * windowed_rect_ are shared between them. Entering fullscreen saves the windowed rectangle once
 * and leaving restores it. A decoration change made while fullscreen waits until fullscreen ends.
 * Every method returns the kLoopGone error once the window no longer exists.
 */
#include "host/win32/display_window_win32.hpp"

#include <cmath>
#include <variant>

namespace tavro::host::win32 {
namespace {

// Both frame style sets are cleared together, so switching frames never leaves bits of the other
// set behind.
constexpr DWORD kFrameBits = kFramedStyle | kFramelessStyle;

Status gone() {
  return std::unexpected(std::string(kLoopGone));
}

UINT window_dpi(HWND hwnd) {
  const UINT dpi = ::GetDpiForWindow(hwnd);
  // GetDpiForWindow returns 0 on failure, so the default 96 DPI is used instead.
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

// Applies a changed style; the frame is recomputed by SWP_FRAMECHANGED.
void set_style(HWND hwnd, DWORD style) {
  ::SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
}

}  // namespace

SIZE outer_size_for_client(HWND hwnd, LONG width, LONG height, DWORD style, DWORD ex_style,
                           UINT dpi) {
  RECT rect{0, 0, width, height};
  // A menu bar is part of the frame: without it the client area comes out short by the bar.
  ::AdjustWindowRectExForDpi(&rect, style, ::GetMenu(hwnd) != nullptr, ex_style, dpi);
  // The rectangle may grow to negative left and top values; only its width and height are used.
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

double Win32DisplayWindow::scale() const {
  // At 144 DPI this gives 1.5.
  return static_cast<double>(window_dpi(hwnd_)) / USER_DEFAULT_SCREEN_DPI;
}

DWORD Win32DisplayWindow::wanted_style() const {
  // Every style bit outside the frame sets is kept, such as visibility, and only the frame part is
  // chosen here.
  const DWORD kept = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE)) & ~kFrameBits;
  if (fullscreen_) return kept | WS_POPUP;
  return kept | (decorated_ ? kFramedStyle : kFramelessStyle);
}

Status Win32DisplayWindow::set_fullscreen_borderless(bool on) {
  if (!::IsWindow(hwnd_)) return gone();
  if (!on) {
    // Leaving fullscreen when not in fullscreen does nothing.
    if (!fullscreen_) return {};  // not fullscreen: nothing to leave
    fullscreen_ = false;
    set_style(hwnd_, wanted_style());
    const RECT r = windowed_rect_.value_or(RECT{});
    ::SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
    return {};
  }
  // The monitor's full rectangle (not its work area), without a video-mode change.
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info)) {
    return std::unexpected(std::string("no monitor for the window"));
  }
  // Only the first entry saves the rectangle. Calling again while fullscreen, for example after
  // moving to another monitor, keeps the rectangle from before fullscreen.
  if (!fullscreen_) {
    RECT rect{};
    ::GetWindowRect(hwnd_, &rect);
    windowed_rect_ = rect;
    fullscreen_ = true;
  }
  set_style(hwnd_, wanted_style());
  // Unlike the exit path, this omits SWP_NOZORDER and passes HWND_TOP, so the window is also
  // raised.
  const RECT& m = info.rcMonitor;
  ::SetWindowPos(hwnd_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
  return {};
}

Status Win32DisplayWindow::set_frame_decorations(bool on) {
  if (!::IsWindow(hwnd_)) return gone();
  decorated_ = on;
  // decorated_ is stored even here; wanted_style uses WS_POPUP while fullscreen.
  if (fullscreen_) return {};  // takes effect when the window leaves fullscreen
  // The client area keeps its size; the outer rectangle grows or shrinks by the frame.
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  RECT outer{};
  ::GetWindowRect(hwnd_, &outer);
  const DWORD style = wanted_style();
  const DWORD ex_style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  set_style(hwnd_, style);
  // The client rectangle starts at 0,0, so its right and bottom are the client width and height.
  const SIZE size =
      outer_size_for_client(hwnd_, client.right, client.bottom, style, ex_style, window_dpi(hwnd_));
  ::SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
  return {};
}

Status Win32DisplayWindow::set_client_size(const WindowSize& size) {
  if (!::IsWindow(hwnd_)) return gone();
  const UINT dpi = window_dpi(hwnd_);
  LONG width = 0;
  LONG height = 0;
  if (const auto* logical = std::get_if<LogicalSize>(&size)) {
    const double scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    // A logical 800x600 at 120 DPI has scale 1.25 and becomes a 1000x750 physical client area.
    width = static_cast<LONG>(std::lround(logical->width * scale));
    height = static_cast<LONG>(std::lround(logical->height * scale));
  } else {
    const auto& physical = std::get<PhysicalSize>(size);
    width = static_cast<LONG>(physical.width);
    height = static_cast<LONG>(physical.height);
  }
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  // The current style is used as it stands; this path does not change the frame.
  const SIZE outer = outer_size_for_client(hwnd_, width, height, style, ex_style, dpi);
  ::SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
  return {};
}

std::expected<std::optional<MonitorInfo>, std::string> Win32DisplayWindow::nearest_monitor() {
  if (!::IsWindow(hwnd_)) return std::unexpected(std::string(kLoopGone));
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  const HMONITOR monitor = ::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
  // No monitor is a successful nullopt, not an error.
  if (monitor == nullptr || !::GetMonitorInfoW(monitor, &info)) return std::nullopt;
  const RECT& m = info.rcMonitor;
  // The size is the monitor's full rectangle in physical pixels, work area not subtracted.
  return MonitorInfo{static_cast<std::uint32_t>(m.right - m.left),
                     static_cast<std::uint32_t>(m.bottom - m.top)};
}

}  // namespace tavro::host::win32

namespace tavro::host::win32 {

void fill_min_max_info(HWND hwnd, MINMAXINFO& info, LogicalSize min_client) {
  const UINT dpi = window_dpi(hwnd);
  const double scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  // The minimum client size is given in logical units. A minimum of 400x300 at 144 DPI becomes a
  // 600x450 client area, and the frame is added to that.
  const SIZE min = outer_size_for_client(
      hwnd, static_cast<LONG>(std::lround(min_client.width * scale)),
      static_cast<LONG>(std::lround(min_client.height * scale)), style, ex_style, dpi);
  info.ptMinTrackSize = POINT{min.cx, min.cy};
  // The maximum is set as large as 32767 in both directions, so only the minimum limits resizing.
  info.ptMaxTrackSize = POINT{32767, 32767};
}

}  // namespace tavro::host::win32
