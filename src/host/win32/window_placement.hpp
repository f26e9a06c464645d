#pragma once
// Where a window without a frame starts: Windows places only framed windows itself
// (CW_USEDEFAULT means (0,0) for a pop-up window).

#include <windows.h>

namespace tavro::host::win32 {

// Centres `hwnd` on the work area of its nearest monitor, its size kept.
void center_on_work_area(HWND hwnd);

}  // namespace tavro::host::win32
