// The host's own read-only operations for pages, on Win32: a table from name to handler. Sizes
// and positions are in device pixels, as the Linux host reports them.

#include <windows.h>

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "host/operations.hpp"
#include "host/win32/win32_app.hpp"

namespace tavro::host::win32 {
namespace {

using nlohmann::json;

// A successful reply carries the value as serialized JSON text.
PageReply ok(const json& value) { return JsonText{value.dump()}; }
json size_json(LONG width, LONG height) { return json{{"width", width}, {"height", height}}; }
json point_json(LONG x, LONG y) { return json{{"x", x}, {"y", y}}; }

// The client rectangle is shifted to screen coordinates: an 800x600 client area whose origin sits
// at (100,50) becomes {100,50,900,650}.
RECT client_rect_on_screen(HWND hwnd) {
  RECT client{};
  ::GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ::ClientToScreen(hwnd, &origin);
  ::OffsetRect(&client, origin.x, origin.y);
  return client;
}

// Gives JSON null for a null monitor or unreadable info, so the monitor operations can reply null.
// scaleFactor is the horizontal DPI over 96: 144 DPI gives 1.5.
json monitor_json(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (monitor == nullptr || !::GetMonitorInfoW(monitor, &info)) return nullptr;
  const RECT& m = info.rcMonitor;
  const RECT& w = info.rcWork;
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  using DpiFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Without shcore.dll or GetDpiForMonitor, both DPI values stay at 96.
  if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
    if (auto get_dpi = proc_address<DpiFn>(shcore, "GetDpiForMonitor")) {
      get_dpi(monitor, 0, &dpi_x, &dpi_y);
    }
  }
  return json{{"name", narrow(info.szDevice)},
              {"size", size_json(m.right - m.left, m.bottom - m.top)},
              {"position", point_json(m.left, m.top)},
              {"workArea", {{"position", point_json(w.left, w.top)},
                            {"size", size_json(w.right - w.left, w.bottom - w.top)}}},
              {"scaleFactor", static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI}};
}

// A monitor whose info cannot be read is still pushed, as null, so the array has one entry per
// monitor.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<json*>(list)->push_back(monitor_json(monitor));
  return TRUE;
}

LONG style_of(HWND hwnd) { return static_cast<LONG>(::GetWindowLongPtrW(hwnd, GWL_STYLE)); }

using Operation = std::function<PageReply(Win32App&, Win32HostWindow&)>;

// The table is built once, on the first call. Its keys view string literals, so they stay valid
// for the whole program.
const std::map<std::string_view, Operation>& operations() {
  static const std::map<std::string_view, Operation> table = {
      {"app.name", [](Win32App& a, Win32HostWindow&) { return ok(a.context().product_name); }},
      {"app.version", [](Win32App& a, Win32HostWindow&) { return ok(a.context().version); }},
      {"app.identifier", [](Win32App& a, Win32HostWindow&) { return ok(a.context().identifier); }},
      {"app.host_version", [](Win32App& a, Win32HostWindow&) { return ok(a.engine_version()); }},
      {"app.supports_multiple_windows", [](Win32App&, Win32HostWindow&) { return ok(true); }},
      {"window.get_all_windows",
       [](Win32App&, Win32HostWindow& w) { return ok(json::array({std::string(w.label())})); }},
      {"window.title", [](Win32App&, Win32HostWindow& w) { return ok(w.title()); }},
      {"window.scale_factor",
       [](Win32App&, Win32HostWindow& w) { return ok(w.display().scale()); }},
      {"window.inner_size",
       [](Win32App&, Win32HostWindow& w) {
         RECT r{};
         ::GetClientRect(w.hwnd(), &r);
         // The client rectangle starts at (0,0), so right and bottom are the width and height.
         return ok(size_json(r.right, r.bottom));
       }},
      {"window.outer_size",
       [](Win32App&, Win32HostWindow& w) {
         RECT r{};
         ::GetWindowRect(w.hwnd(), &r);
         return ok(size_json(r.right - r.left, r.bottom - r.top));
       }},
      {"window.inner_position",
       [](Win32App&, Win32HostWindow& w) {
         const RECT r = client_rect_on_screen(w.hwnd());
         return ok(point_json(r.left, r.top));
       }},
      {"window.outer_position",
       [](Win32App&, Win32HostWindow& w) {
         RECT r{};
         ::GetWindowRect(w.hwnd(), &r);
         return ok(point_json(r.left, r.top));
       }},
      {"window.current_monitor",
       [](Win32App&, Win32HostWindow& w) {
         // MONITOR_DEFAULTTONULL makes a window that is on no monitor reply null.
         return ok(monitor_json(::MonitorFromWindow(w.hwnd(), MONITOR_DEFAULTTONULL)));
       }},
      {"window.primary_monitor",
       [](Win32App&, Win32HostWindow&) {
         // The point (0,0) lies on the primary monitor.
         return ok(monitor_json(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
       }},
      {"window.available_monitors",
       [](Win32App&, Win32HostWindow&) {
         // Starts from an empty array, so no monitors gives [] rather than null.
         json list = json::array();
         ::EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&list));
         return ok(list);
       }},
      {"window.is_fullscreen",
       [](Win32App&, Win32HostWindow& w) { return ok(w.display().fullscreen()); }},
      {"window.is_decorated",
       [](Win32App&, Win32HostWindow& w) { return ok((style_of(w.hwnd()) & WS_CAPTION) != 0); }},
      {"window.is_maximized",
       [](Win32App&, Win32HostWindow& w) { return ok(::IsZoomed(w.hwnd()) != 0); }},
      {"window.is_minimized",
       [](Win32App&, Win32HostWindow& w) { return ok(::IsIconic(w.hwnd()) != 0); }},
      {"window.is_visible",
       [](Win32App&, Win32HostWindow& w) { return ok(::IsWindowVisible(w.hwnd()) != 0); }},
      {"window.is_focused",
       [](Win32App&, Win32HostWindow& w) { return ok(::GetForegroundWindow() == w.hwnd()); }},
      {"window.is_enabled",
       [](Win32App&, Win32HostWindow& w) { return ok(::IsWindowEnabled(w.hwnd()) != 0); }},
      {"window.is_resizable",
       [](Win32App&, Win32HostWindow& w) { return ok((style_of(w.hwnd()) & WS_THICKFRAME) != 0); }},
      {"window.is_maximizable",
       [](Win32App&, Win32HostWindow& w) { return ok((style_of(w.hwnd()) & WS_MAXIMIZEBOX) != 0); }},
      {"window.is_minimizable",
       [](Win32App&, Win32HostWindow& w) { return ok((style_of(w.hwnd()) & WS_MINIMIZEBOX) != 0); }},
      {"window.is_closable", [](Win32App&, Win32HostWindow&) { return ok(true); }},
      {"window.is_always_on_top",
       [](Win32App&, Win32HostWindow& w) {
         return ok((::GetWindowLongPtrW(w.hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
       }},
      {"window.toggle_maximize",
       [](Win32App&, Win32HostWindow& w) {
         ::ShowWindow(w.hwnd(), ::IsZoomed(w.hwnd()) ? SW_RESTORE : SW_MAXIMIZE);
         // The operation acts and then replies with null.
         return ok(nullptr);
       }},
      {"webview.get_all_webviews",
       [](Win32App&, Win32HostWindow& w) {
         // One object pairing the web view's label with the label of the window that holds it.
         return ok(json::array({{{"label", std::string(w.webview_label())},
                                 {"windowLabel", std::string(w.label())}}}));
       }},
      {"webview.size",
       [](Win32App&, Win32HostWindow& w) {
         // Uses the client area, which the web view covers, so this equals window.inner_size.
         RECT r{};
         ::GetClientRect(w.hwnd(), &r);
         return ok(size_json(r.right, r.bottom));
       }},
      {"webview.position", [](Win32App&, Win32HostWindow&) { return ok(point_json(0, 0)); }},
  };
  return table;
}

}  // namespace

// The payload is ignored, since every operation here only reads or toggles.
std::optional<PageReply> run_host_operation(Win32App& app, Win32HostWindow& window,
                                            std::string_view name, const PagePayload&) {
  // A name that is not a host operation gives nullopt, so the caller can try other handlers. A
  // host operation missing from the table gets an error reply instead.
  if (!is_host_operation(name)) return std::nullopt;
  const auto& table = operations();
  // The map is searched by string_view, so no string is built for the lookup.
  if (auto found = table.find(name); found != table.end()) return found->second(app, window);
  return PageReply(std::unexpected(std::string(name) + " is not available in this shell"));
}

}  // namespace tavro::host::win32
