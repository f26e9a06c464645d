/*
 * Moves a window, size unchanged, so it is centred on the work area of the monitor it is on (or
 * the primary one), without touching z-order or activation; if either rectangle cannot be read it
 * stays put.
 */
#include "host/win32/window_placement.hpp"

namespace tavro::host::win32 {

void center_on_work_area(HWND hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  RECT window{};
  if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info) ||
      !::GetWindowRect(hwnd, &window)) {
    return;
  }
  const RECT& area = info.rcWork;
  // Example: a 1280-wide window on a work area from 0 to 1920 gets left = 0 + (1920 - 1280) / 2 =
  // 320.
  const LONG width = window.right - window.left;
  const LONG height = window.bottom - window.top;
  // A window larger than the work area keeps its top-left corner on it.
  const LONG left =
      area.left + (width < area.right - area.left ? (area.right - area.left - width) / 2 : 0);
  const LONG top =
      area.top + (height < area.bottom - area.top ? (area.bottom - area.top - height) / 2 : 0);
  ::SetWindowPos(hwnd, nullptr, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
}

}  // namespace tavro::host::win32
