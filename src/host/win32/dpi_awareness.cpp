#include "host/win32/dpi_awareness.hpp"

#include <windows.h>

#include "host/win32/proc_address.hpp"

namespace tavro::host::win32 {
namespace {

// Windows 10 1703 and later; looked up, so that the fallbacks below run on a system without it.
bool set_awareness_context(DPI_AWARENESS_CONTEXT context) {
  using Fn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  static const Fn set =
      proc_address<Fn>(::GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext");
  return set != nullptr && set(context);
}

bool set_per_monitor_v2() {
  return set_awareness_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}
bool set_per_monitor() {
  return set_awareness_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

// Windows 8.1's call (shcore), for a user32 that refuses the awareness contexts.
bool set_per_monitor_shcore() {
  using Fn = HRESULT(WINAPI*)(int);
  constexpr int kProcessPerMonitorDpiAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
  const Fn set = proc_address<Fn>(::LoadLibraryW(L"shcore.dll"), "SetProcessDpiAwareness");
  return set != nullptr && set(kProcessPerMonitorDpiAware) == S_OK;
}

bool set_system_aware() {
  return ::SetProcessDPIAware() != FALSE;
}

struct Attempt {
  DpiAwareness gives;
  bool (*set)();
};

// Best first. A call fails once the awareness is set (by the manifest or an earlier call), so
// each is made only while the process has less than it would give.
constexpr Attempt kAttempts[] = {
    {DpiAwareness::per_monitor_v2, set_per_monitor_v2},
    {DpiAwareness::per_monitor, set_per_monitor},
    {DpiAwareness::per_monitor, set_per_monitor_shcore},
    {DpiAwareness::system, set_system_aware},
};

}  // namespace

std::string_view dpi_awareness_name(DpiAwareness awareness) {
  switch (awareness) {
    case DpiAwareness::unaware:
      return "unaware";
    case DpiAwareness::system:
      return "system";
    case DpiAwareness::per_monitor:
      return "per-monitor";
    case DpiAwareness::per_monitor_v2:
      return "per-monitor v2";
  }
  return "unknown";
}

DpiAwareness process_dpi_awareness() {
  const DPI_AWARENESS_CONTEXT context = ::GetThreadDpiAwarenessContext();
  switch (::GetAwarenessFromDpiAwarenessContext(context)) {
    case DPI_AWARENESS_SYSTEM_AWARE:
      return DpiAwareness::system;
    case DPI_AWARENESS_PER_MONITOR_AWARE:
      return ::AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)
                 ? DpiAwareness::per_monitor_v2
                 : DpiAwareness::per_monitor;
    default:
      return DpiAwareness::unaware;
  }
}

DpiAwareness make_process_dpi_aware() {
  for (const Attempt& attempt : kAttempts) {
    if (process_dpi_awareness() >= attempt.gives || attempt.set()) break;
  }
  return process_dpi_awareness();
}

}  // namespace tavro::host::win32
