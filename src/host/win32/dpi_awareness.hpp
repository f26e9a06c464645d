#pragma once
// The process's DPI awareness. Logical sizes become the right device-pixel sizes only in a
// per-monitor aware process: an unaware one is scaled by the system as a bitmap, and a
// system-aware one is stretched on a monitor whose scale differs from the primary's.

#include <string_view>

namespace tavro::host::win32 {

// Ordered: a later one does more for the program.
enum class DpiAwareness { unaware, system, per_monitor, per_monitor_v2 };

std::string_view dpi_awareness_name(DpiAwareness awareness);

// The awareness the process has now.
DpiAwareness process_dpi_awareness();

// Makes the process per-monitor v2 aware (the program's manifest declares the same; this serves
// a copy run without it, and the window test's program). Where the system lacks v2 it takes the
// next best it has: per-monitor (v1), then system aware. Returns the awareness in force after.
DpiAwareness make_process_dpi_aware();

}  // namespace tavro::host::win32
