// The Win32 backend's side of the host operations: the facts of the application and the calling
// window, handed to the host core, which runs the operation and builds the reply.

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

#include "host/common/images.hpp"
#include "host/common/operations.hpp"
#include "host/win32/document_widgets.hpp"
#include "host/win32/document_win32.hpp"
#include "host/win32/monitor_facts.hpp"
#include "host/win32/win32_app.hpp"

namespace tavro::host::win32 {
namespace {

// Width and height come from the edges: {10,20,810,620} gives 800x600.
PixelSize size_of(const RECT& r) {
  return PixelSize{static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)};
}

PixelPoint top_left(const RECT& r) {
  return PixelPoint{static_cast<int>(r.left), static_cast<int>(r.top)};
}

// Collects the device name, the full monitor rectangle and the horizontal DPI. The DPI stays at 96
// (USER_DEFAULT_SCREEN_DPI) when shcore.dll or GetDpiForMonitor cannot be found.
std::optional<MonitorFacts> facts_of(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  // A null monitor, as MonitorFromWindow with MONITOR_DEFAULTTONULL gives for a window on no
  // screen, yields nullopt.
  if (monitor == nullptr || !::GetMonitorInfoW(monitor, &info)) return std::nullopt;
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  using DpiFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
    if (auto get_dpi = proc_address<DpiFn>(shcore, "GetDpiForMonitor")) {
      // 0 is MDT_EFFECTIVE_DPI, the scaled DPI that the user's display settings apply.
      get_dpi(monitor, 0, &dpi_x, &dpi_y);
    }
  }
  // Only the horizontal DPI is passed on; the vertical value is not used.
  return monitor_facts(narrow(info.szDevice), info.rcMonitor, dpi_x);
}

// EnumDisplayMonitors calls this once per monitor, with the caller's vector passed through LPARAM.
// A monitor whose info cannot be read is skipped, and returning TRUE keeps the enumeration going.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  if (auto facts = facts_of(monitor)) {
    reinterpret_cast<std::vector<MonitorFacts>*>(list)->push_back(std::move(*facts));
  }
  return TRUE;
}

// Both program folders are asked in this order; program_folders leaves out any that fail.
constexpr const KNOWNFOLDERID* kProgramFolders[] = {&FOLDERID_ProgramFiles,
                                                    &FOLDERID_ProgramFilesX86};

// A string the system allocated with CoTaskMemAlloc, freed with the holder.
struct CoTaskMemFreer {
  void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};
using CoTaskString = std::unique_ptr<wchar_t, CoTaskMemFreer>;

std::optional<std::wstring> known_folder_text(const KNOWNFOLDERID& id) {
  PWSTR raw = nullptr;
  // Flags 0 and a null token ask for the current user's folder.
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  const CoTaskString folder(raw);  // freed on failure too, as the function asks
  if (FAILED(result) || !folder) return std::nullopt;
  return std::wstring(folder.get());
}

// TMP, else TEMP, else the profile, else the Windows folder: the system's own order.
std::optional<std::wstring> temp_folder() {
  std::array<wchar_t, MAX_PATH + 1> buffer{};
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // GetTempPathW returns 0 on failure, or the size it would need if the buffer is too small.
  // Either case gives nullopt.
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  // The path keeps the trailing backslash that GetTempPathW puts on it.
  return std::wstring(buffer.data(), length);
}

struct FolderSource {
  WindowsFolder folder;
  const KNOWNFOLDERID* id;  // null: the temporary folder, which is not a known folder
};

// Maps each folder the host core can ask for to its known folder. The single null id sends temp to
// temp_folder instead.
constexpr FolderSource kFolderSources[] = {
    {WindowsFolder::profile, &FOLDERID_Profile},
    {WindowsFolder::roaming_app_data, &FOLDERID_RoamingAppData},
    {WindowsFolder::local_app_data, &FOLDERID_LocalAppData},
    {WindowsFolder::desktop, &FOLDERID_Desktop},
    {WindowsFolder::documents, &FOLDERID_Documents},
    {WindowsFolder::downloads, &FOLDERID_Downloads},
    {WindowsFolder::pictures, &FOLDERID_Pictures},
    {WindowsFolder::music, &FOLDERID_Music},
    {WindowsFolder::videos, &FOLDERID_Videos},
    {WindowsFolder::public_folder, &FOLDERID_Public},
    {WindowsFolder::templates, &FOLDERID_Templates},
    {WindowsFolder::temp, nullptr},
};

// The folder's path in UTF-8, as the host core reads paths.
std::optional<std::string> windows_folder(WindowsFolder folder) {
  // Searches by the folder member; a value with no row here gives nullopt.
  const auto* source = std::ranges::find(kFolderSources, folder, &FolderSource::folder);
  if (source == std::end(kFolderSources)) return std::nullopt;
  const auto text = source->id != nullptr ? known_folder_text(*source->id) : temp_folder();
  if (!text) return std::nullopt;
  return narrow(*text);
}

// Answers the host core's window questions by reading the live window each time, through the
// handle taken when the engine is constructed.
class Win32WindowEngine final : public WindowEngine {
 public:
  explicit Win32WindowEngine(Win32HostWindow& w) : w_(w), hwnd_(w.hwnd()) {}

  std::string title() const override { return w_.title(); }
  double scale_factor() const override { return w_.display().scale(); }
  std::optional<bool> dark_theme() const override { return system_dark_theme(); }
  // Converts the client origin (0,0) to screen coordinates, giving where the client area starts on
  // the desktop.
  std::optional<PixelPoint> inner_position() const override {
    POINT origin{0, 0};
    ::ClientToScreen(hwnd_, &origin);
    return PixelPoint{static_cast<int>(origin.x), static_cast<int>(origin.y)};
  }
  // GetClientRect always starts at (0,0), so this is the client area's width and height.
  PixelSize inner_size() const override { return size_of(client()); }
  std::optional<PixelPoint> outer_position() const override { return top_left(frame()); }
  PixelSize outer_size() const override { return size_of(frame()); }
  std::optional<PixelPoint> cursor_position() const override {
    POINT at{};
    if (!::GetCursorPos(&at)) return std::nullopt;
    return PixelPoint{static_cast<int>(at.x), static_cast<int>(at.y)};
  }
  // Most flags come from the window styles and state. Closable is always true, and focused and
  // fullscreen come from the host window's own bookkeeping.
  WindowFlags flags() const override {
    const LONG style = static_cast<LONG>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
    return WindowFlags{
        .always_on_top = (::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0,
        .closable = true,
        .decorated = (style & WS_CAPTION) != 0,
        .enabled = ::IsWindowEnabled(hwnd_) != 0,
        .focused = w_.focused(),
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
    // MONITOR_DEFAULTTONULL leaves this empty when the window is on no monitor, rather than
    // picking the nearest one.
    return facts_of(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL));
  }
  std::optional<MonitorFacts> primary_monitor() const override {
    // The primary monitor is the one holding the desktop origin, so the point (0,0) finds it.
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
  // The same as inner_size, because the web view fills the client area.
  PixelSize webview_size() const override { return size_of(client()); }
  // As on Linux, the tools are switched on first (the engine opens nothing while they are off).
  // The engine only opens its window: the player closes it there.
  bool toggle_devtools() override {
    if (!w_.webview) return false;
    ComPtr<ICoreWebView2Settings> settings;
    // A failure to read the settings is ignored, and opening the tools is still attempted.
    if (SUCCEEDED(w_.webview->get_Settings(&settings))) settings->put_AreDevToolsEnabled(TRUE);
    return SUCCEEDED(w_.webview->OpenDevToolsWindow());
  }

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

// Joins the document's page with Win32 image decoding; menus and tray are looked up for the
// document on each call.
class Win32DocumentEngine final : public HeldDocument {
 public:
  explicit Win32DocumentEngine(Win32Document& doc)
      : HeldDocument(doc.page, decode_image), doc_(doc) {}

  MenuHost* menus() override { return &document_menus(doc_); }
  TrayHost* tray() override { return &document_tray(doc_); }

 private:
  Win32Document& doc_;
};

// The host core's view of one window and its application. The window engine is built with it, and
// the document engine only on first demand.
class Win32Engine final : public HostEngine {
 public:
  Win32Engine(Win32App& app, Win32HostWindow& window) : app_(app), window_(window), live_(window) {}

  const StaticContext& context() const override { return app_.context(); }
  std::optional<std::filesystem::path> resource_dir() const override { return app_.resource_dir(); }
  std::string host_version() const override { return app_.engine_version(); }
  // Where installers put programs.
  std::optional<ProgramFolders> program_folders() const override {
    // Folders that cannot be found are dropped, so the list may be empty while the optional is
    // still present.
    ProgramFolders system{paths::PathStyle::windows, {}};
    for (const KNOWNFOLDERID* id : kProgramFolders) {
      if (const auto folder = known_folder_text(*id)) system.folders.push_back(narrow(*folder));
    }
    return system;
  }
  std::vector<WindowLabels> windows() const override {
    // A single entry: this engine knows only its own window and its web view.
    return {{std::string(window_.label()), std::string(window_.webview_label())}};
  }
  WindowEngine* window() override { return &live_; }
  std::expected<DocumentEngine*, std::string> document() override {
    // Without a web view every call fails. Otherwise the document engine is made on the first call
    // and then reused.
    if (!window_.webview) return std::unexpected(std::string(kLoopGone));
    if (!document_) document_.emplace(document_state(window_));
    return &*document_;
  }
  // The known folders and Windows path rules; the application's own folders under the roaming
  // and local application-data folders, where its settings and the engine's data already live.
  std::optional<DirectorySystem> directories() const override {
    std::optional<std::string> resources;
    // The resource folder is handed on as UTF-8 when there is one.
    if (auto dir = app_.resource_dir()) resources = narrow(dir->wstring());
    DirectorySystem system = live_directory_system(app_.context().identifier, std::move(resources));
    system.style = paths::PathStyle::windows;
    // Known-folder lookups are answered by windows_folder, so an unknown folder is reported as
    // absent.
    system.known_folder = windows_folder;
    return system;
  }
  WorkerQueue* workers() override { return &app_.workers(); }

 private:
  Win32App& app_;
  Win32HostWindow& window_;
  Win32WindowEngine live_;
  std::optional<Win32DocumentEngine> document_;
};

}  // namespace

// The engine borrows both the application and the window by reference, so both must outlive it.
std::unique_ptr<HostEngine> Win32App::engine_for(Win32HostWindow& window) {
  return std::make_unique<Win32Engine>(*this, window);
}

}  // namespace tavro::host::win32
