// The Win32 application: builder, the event loop on the main thread, the main window and its
// window procedure. The engine lives in webview2_host.cpp.

#include "host/win32/win32_app.hpp"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/common/builder.hpp"
#include "host/common/context_menu.hpp"
#include "host/win32/document_widgets.hpp"
#include "host/win32/document_win32.hpp"
#include "host/win32/dpi_awareness.hpp"
#include "host/win32/engine_defaults.hpp"
#include "host/win32/pool_threads.hpp"
#include "host/win32/utf16.hpp"
#include "host/win32/webview_care.hpp"
#include "host/win32/window_placement.hpp"

namespace tavro::host::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"TavroDesktopWindow";
// Posted to the thread when the loop starts: the setup hook runs from inside the running loop.
constexpr UINT kSetupMessage = WM_APP + 1;

Win32App* g_app = nullptr;  // the one application; the window procedure reaches it here

std::optional<std::filesystem::path> executable_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::filesystem::path> local_app_data() {
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    path = std::filesystem::path(folder);
  }
  ::CoTaskMemFree(folder);
  return path;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Win32HostWindow* window = g_app != nullptr ? g_app->window_for(hwnd) : nullptr;
  if (window != nullptr) {
    if (auto handled = document_window_message(*window, message, wparam, lparam)) return *handled;
  }
  switch (message) {
    case WM_GETMINMAXINFO:
      if (window != nullptr) {
        fill_min_max_info(hwnd, *reinterpret_cast<MINMAXINFO*>(lparam), window->min_client());
        return 0;
      }
      break;
    case WM_SIZE:
      if (window != nullptr) window->fit_webview();
      return 0;
    case WM_MOVE:
      // The engine places its pop-ups (selects, tooltips) from the window's position.
      if (window != nullptr && window->controller) {
        window->controller->NotifyParentWindowPositionChanged();
      }
      break;
    case WM_DPICHANGED: {
      // Fullscreen stays over the whole monitor, whatever size the new scale suggests.
      if (window != nullptr && window->display().fullscreen()) {
        window->display().set_fullscreen_borderless(true);
        return 0;
      }
      // Per-monitor DPI: take the size Windows proposes for the new scale.
      const RECT* proposed = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                     proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE:
      // Back in the window (Alt+Tab, a click): the keys go to the game again.
      if (window != nullptr && window->controller && LOWORD(wparam) != WA_INACTIVE) {
        window->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
      break;
    case WM_DESTROY:
      if (g_app != nullptr) g_app->forget_window(hwnd);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

class Win32Builder final : public HookedBuilder {
 public:
  std::expected<std::unique_ptr<App>, std::string> build(StaticContext context) override {
    auto app = std::make_unique<Win32App>(std::move(context), std::move(hooks_));
    if (auto ready = app->init(); !ready) return std::unexpected(ready.error());
    return app;
  }
};

}  // namespace

std::wstring widen(std::string_view utf8) {
  return utf16_of(utf8);
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

// ---- window ---------------------------------------------------------------------------------

Win32HostWindow::Win32HostWindow(Win32App& app, const MainWindowSpec& window_spec, HWND hwnd)
    : app_(app),
      label_(window_spec.label),
      webview_label_(window_spec.webview_label),
      title_(window_spec.title),
      min_client_{window_spec.min_inner_width, window_spec.min_inner_height},
      display_(hwnd) {
  (void)app_;
}

// The document goes first: it refers to the window.
Win32HostWindow::~Win32HostWindow() {
  document.reset();
}

Status Win32HostWindow::set_fullscreen_borderless(bool on) {
  auto done = display_.set_fullscreen_borderless(on);
  fit_menu_bar(*this);
  return done;
}

bool Win32HostWindow::focused() const {
  return active_.value_or(::GetForegroundWindow() == hwnd());
}

void Win32HostWindow::fit_webview() {
  if (!controller) return;
  RECT client{};
  ::GetClientRect(hwnd(), &client);
  controller->put_Bounds(client);
}

// ---- application ----------------------------------------------------------------------------

Win32App::Win32App(StaticContext context, HostHooks hooks)
    // The resource filter sees every request, documents too: the https form is the engine's own.
    : WindowedApp(std::move(context), std::move(hooks), executable_dir(), HttpsForm::served),
      workers_(pool_threads()) {}

Win32App::~Win32App() {
  if (g_app == this) g_app = nullptr;
}

std::expected<void, std::string> Win32App::init() {
  // A fatal start-up failure has written its line to stderr already; the C run-time's abort
  // would add a message box of its own in a GUI program. End as abort does, with status 3.
  std::signal(SIGABRT, [](int) { std::_Exit(3); });
  // Also declared in the manifest; set here for a copy of the program run without it.
  make_process_dpi_aware();
  // The engine's callbacks arrive on this thread: a single-threaded apartment.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return std::unexpected(std::string("cannot initialise COM on the main thread"));
  }
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  // The application icon (resource 32512) for the title bar, the taskbar and Alt+Tab.
  window_class.hIcon = ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(32512));
  // The title bar's and taskbar's small icon at its own size, not the large one scaled down.
  window_class.hIconSm = static_cast<HICON>(
      ::LoadImageW(window_class.hInstance, MAKEINTRESOURCEW(32512), IMAGE_ICON,
                   ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  // The rules' backdrop until the page paints, as the web view's own background.
  if (const auto colour = backdrop_colour(context().window_rules.background)) {
    backdrop_.reset(::CreateSolidBrush(RGB(colour->r, colour->g, colour->b)));
    window_class.hbrBackground = backdrop_.get();
  } else {
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  }
  window_class.lpszClassName = kWindowClass;
  if (::RegisterClassExW(&window_class) == 0) {
    return std::unexpected(std::string("cannot register the window class"));
  }
  g_app = this;
  // The network's return retries an unreachable page, on this thread once the event's call has
  // returned. Without the manager nothing is lost but the prompt retry: the page retries by itself.
  ensure_ui_tasks();
  network_ = NetworkWatch::start_system([this](bool available) {
    if (available) run_on_ui_thread([this] { network_back(); });
  });
  return {};
}

void Win32App::network_back() {
  for (Win32HostWindow* window : windows()) retry_unreachable_page(*window);
}

Win32HostWindow* Win32App::window_for(HWND hwnd) const {
  return find([&](const Win32HostWindow& window) { return window.hwnd() == hwnd; });
}

void Win32App::forget_window(HWND hwnd) {
  Win32HostWindow* window = window_for(hwnd);
  if (window == nullptr) return;
  // Its handlers go with it: none may run for a window that is gone.
  if (window->controller) window->controller->Close();
  window_gone(window);
}

std::expected<Win32HostWindow*, std::string> Win32App::open_window(
    const MainWindowSpec& window_spec) {
  if (!exe_dir_) return std::unexpected(std::string("cannot find the program's folder"));

  // The engine first: without it no window opens (the runtime check shows its own dialog).
  if (loader_ == nullptr) {
    const std::filesystem::path dll = *exe_dir_ / L"WebView2Loader.dll";
    loader_ = ::LoadLibraryW(dll.c_str());
    if (loader_ == nullptr) {
      return std::unexpected("cannot load " + narrow(dll.wstring()) + " (os error " +
                             std::to_string(::GetLastError()) + ")");
    }
  }
  auto version = installed_engine_version(loader_);
  // A runtime older than this build targets cannot create the environment: it is as missing.
  if (!version || runtime_older_than_target(widen(*version))) {
    show_missing_runtime_dialog();
    return std::unexpected(std::string("Could not find the WebView2 Runtime."));
  }
  engine_version_ = *version;

  const DWORD style = window_spec.decorations ? kFramedStyle : kFramelessStyle;
  const std::wstring title = widen(window_spec.title);
  HWND hwnd = ::CreateWindowExW(0, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) {
    return std::unexpected("cannot create the window (os error " +
                           std::to_string(::GetLastError()) + ")");
  }
  apply_title_bar_theme(hwnd);
  auto& window = adopt(std::make_unique<Win32HostWindow>(*this, window_spec, hwnd));
  window.display().set_frame_decorations(window_spec.decorations);
  window.set_client_size(LogicalSize{window_spec.inner_width, window_spec.inner_height});
  if (!window_spec.decorations) center_on_work_area(hwnd);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  ::UpdateWindow(hwnd);

  if (auto started = start_engine(window, window_spec); !started) {
    ::DestroyWindow(hwnd);
    return std::unexpected(started.error());
  }
  return &window;
}

std::expected<void, std::string> Win32App::start_engine(Win32HostWindow& window,
                                                        const MainWindowSpec& window_spec) {
  auto base = local_app_data();
  if (!base) return std::unexpected(std::string("cannot find the local application data folder"));
  EngineStart start;
  start.loader_dll = *exe_dir_ / L"WebView2Loader.dll";
  start.user_data_dir = *base / widen(context_.identifier);
  return create_webview(*this, window, loader_, start, window_spec);
}

void Win32App::stop_loop() {
  ::PostQuitMessage(0);
}

void Win32App::shutdown() {
  network_.reset();  // unregistered before the windows go
  for (Win32HostWindow* window : windows()) {
    if (window->controller) window->controller->Close();
  }
}

void Win32App::run_loop() {
  ::PostThreadMessageW(::GetCurrentThreadId(), kSetupMessage, 0, 0);
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {  // 0: WM_QUIT; -1: the queue is gone
    if (message.hwnd == nullptr && message.message == kSetupMessage) {
      run_setup();
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

std::unique_ptr<HostBuilder> make_host_builder() {
  return std::make_unique<Win32Builder>();
}

}  // namespace tavro::host::win32

namespace tavro::host {
std::unique_ptr<HostBuilder> make_host_builder() {
  return win32::make_host_builder();
}
}  // namespace tavro::host
