// The Win32 backend's side of the host operations: the facts of the application and the calling
// window, handed to the host core, which runs the operation and builds the reply.

#include <windows.h>

#include "host/common/operations.hpp"
#include "host/win32/monitor_facts.hpp"
#include "host/win32/win32_app.hpp"

namespace tavro::host::win32 {
namespace {

PixelSize size_of(const RECT& r) {
  return PixelSize{static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)};
}

PixelPoint top_left(const RECT& r) {
  return PixelPoint{static_cast<int>(r.left), static_cast<int>(r.top)};
}

std::optional<MonitorFacts> facts_of(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (monitor == nullptr || !::GetMonitorInfoW(monitor, &info)) return std::nullopt;
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  using DpiFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
    if (auto get_dpi = proc_address<DpiFn>(shcore, "GetDpiForMonitor")) {
      get_dpi(monitor, 0, &dpi_x, &dpi_y);
    }
  }
  return monitor_facts(narrow(info.szDevice), info.rcMonitor, dpi_x);
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  if (auto facts = facts_of(monitor)) {
    reinterpret_cast<std::vector<MonitorFacts>*>(list)->push_back(std::move(*facts));
  }
  return TRUE;
}

class Win32WindowEngine final : public WindowEngine {
 public:
  explicit Win32WindowEngine(Win32HostWindow& w) : w_(w), hwnd_(w.hwnd()) {}

  std::string title() const override { return w_.title(); }
  double scale_factor() const override { return w_.display().scale(); }
  std::optional<bool> dark_theme() const override { return std::nullopt; }
  std::optional<PixelPoint> inner_position() const override {
    POINT origin{0, 0};
    ::ClientToScreen(hwnd_, &origin);
    return PixelPoint{static_cast<int>(origin.x), static_cast<int>(origin.y)};
  }
  PixelSize inner_size() const override { return size_of(client()); }
  std::optional<PixelPoint> outer_position() const override { return top_left(frame()); }
  PixelSize outer_size() const override { return size_of(frame()); }
  std::optional<PixelPoint> cursor_position() const override { return std::nullopt; }
  WindowFlags flags() const override {
    const LONG style = static_cast<LONG>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
    return WindowFlags{
        .always_on_top = (::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0,
        .closable = true,
        .decorated = (style & WS_CAPTION) != 0,
        .enabled = ::IsWindowEnabled(hwnd_) != 0,
        .focused = ::GetForegroundWindow() == hwnd_,
        .fullscreen = w_.display().fullscreen(),
        .maximizable = (style & WS_MAXIMIZEBOX) != 0,
        .maximized = ::IsZoomed(hwnd_) != 0,
        .minimizable = (style & WS_MINIMIZEBOX) != 0,
        .minimized = ::IsIconic(hwnd_) != 0,
        .resizable = (style & WS_THICKFRAME) != 0,
        .visible = ::IsWindowVisible(hwnd_) != 0,
    };
  }
  std::optional<MonitorFacts> current_monitor() const override {
    return facts_of(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL));
  }
  std::optional<MonitorFacts> primary_monitor() const override {
    return facts_of(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  }
  std::vector<MonitorFacts> monitors() const override {
    std::vector<MonitorFacts> list;
    ::EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&list));
    return list;
  }
  void toggle_maximize() override {
    ::ShowWindow(hwnd_, ::IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
  }
  // The web view covers the whole client area.
  PixelPoint webview_position() const override { return PixelPoint{0, 0}; }
  PixelSize webview_size() const override { return size_of(client()); }
  bool toggle_devtools() override { return false; }

 private:
  RECT client() const {
    RECT r{};
    ::GetClientRect(hwnd_, &r);
    return r;
  }
  RECT frame() const {
    RECT r{};
    ::GetWindowRect(hwnd_, &r);
    return r;
  }

  Win32HostWindow& w_;
  HWND hwnd_;
};

class Win32Engine final : public HostEngine {
 public:
  Win32Engine(Win32App& app, Win32HostWindow& window) : app_(app), window_(window), live_(window) {}

  const StaticContext& context() const override { return app_.context(); }
  std::optional<std::filesystem::path> resource_dir() const override { return app_.resource_dir(); }
  std::string host_version() const override { return app_.engine_version(); }
  std::optional<bool> installed() const override { return std::nullopt; }
  std::vector<WindowLabels> windows() const override {
    return {{std::string(window_.label()), std::string(window_.webview_label())}};
  }
  WindowEngine* window() override { return &live_; }
  std::expected<DocumentEngine*, std::string> document() override { return nullptr; }
  AppListeners* app_listeners() override { return nullptr; }
  std::optional<DirectorySystem> directories() const override { return std::nullopt; }

 private:
  Win32App& app_;
  Win32HostWindow& window_;
  Win32WindowEngine live_;
};

}  // namespace

std::optional<PageReply> run_host_operation(Win32App& app, Win32HostWindow& window,
                                            std::string_view name, const PagePayload& args) {
  Win32Engine engine(app, window);
  return host::run_host_operation(engine, name, args);
}

}  // namespace tavro::host::win32
