#pragma once
// Internal types of the Win32 + WebView2 backend. Nothing outside src/host/win32/ includes this.

#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/builder.hpp"
#include "host/common/engine.hpp"
#include "host/common/routing.hpp"
#include "host/host.hpp"
#include "host/win32/display_window_win32.hpp"
#include "host/win32/network_watch.hpp"
#include "host/win32/proc_address.hpp"
#include "host/win32/webview2_uuids.hpp"

namespace tavro::host::win32 {

using Microsoft::WRL::ComPtr;

class Win32App;
struct WebViewCare;
struct Win32Document;

class Win32HostWindow final : public Window {
 public:
  Win32HostWindow(Win32App& app, const MainWindowSpec& window_spec, HWND hwnd);
  ~Win32HostWindow() override;

  std::string_view label() const override { return label_; }
  std::string_view webview_label() const { return webview_label_; }

  // A fullscreen window shows no menu bar: the page's bar goes while it is fullscreen.
  Status set_fullscreen_borderless(bool on) override;
  Status set_frame_decorations(bool on) override { return display_.set_frame_decorations(on); }
  Status set_client_size(const WindowSize& size) override { return display_.set_client_size(size); }
  std::expected<std::optional<MonitorInfo>, std::string> nearest_monitor() override {
    return display_.nearest_monitor();
  }

  HWND hwnd() const { return display_.hwnd(); }
  Win32App& app() const { return app_; }
  Win32DisplayWindow& display() { return display_; }
  LogicalSize min_client() const { return min_client_; }
  const std::string& title() const { return title_; }

  // The engine's pieces, once the controller exists.
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  // What the window keeps of its engine beyond them (webview_care.hpp); goes first.
  std::shared_ptr<WebViewCare> care;

  // Keeps the web view over the whole client area.
  void fit_webview();

  // Whether the window is the active one: as its last WM_ACTIVATE said, or, before any, whether
  // it is in the foreground.
  bool focused() const;
  void set_active(bool active) { active_ = active; }

  // The document now in the web view (document_win32.hpp), made on first use, and how many
  // documents the web view has begun.
  std::unique_ptr<Win32Document> document;
  std::uint64_t documents = 0;

 private:
  Win32App& app_;
  std::string label_;
  std::string webview_label_;
  std::string title_;
  LogicalSize min_client_;
  Win32DisplayWindow display_;
  std::optional<bool> active_;
};

class Win32App final : public WindowedApp<Win32HostWindow> {
 public:
  Win32App(StaticContext context, HostHooks hooks);
  ~Win32App() override;

  std::expected<void, std::string> init();

  Win32HostWindow* window_for(HWND hwnd) const;
  // WM_DESTROY: the engine of the window is closed, and the window is gone.
  void forget_window(HWND hwnd);
  // The engine's version, once it is known ("" before).
  const std::string& engine_version() const { return engine_version_; }
  std::string host_version() const override {
    return engine_version_.empty() ? std::string() : "WebView2 " + engine_version_;
  }
  // The work of page calls that answer later (image decodes).
  WorkerQueue& workers() { return workers_; }

 private:
  std::expected<Win32HostWindow*, std::string> open_window(
      const MainWindowSpec& window_spec) override;
  std::unique_ptr<HostEngine> engine_for(
      Win32HostWindow& window) override;  // host_engine_win32.cpp
  void run_loop() override;
  void stop_loop() override;
  void shutdown() override;

  // The network is available again: each window showing the unreachable page retries.
  void network_back();

  // Starts the engine for `window`: environment (once), controller, settings, page API,
  // bridge, schemes, then the start address.
  std::expected<void, std::string> start_engine(Win32HostWindow& window,
                                                const MainWindowSpec& window_spec);

  HMODULE loader_ = nullptr;
  struct BrushDeleter {
    void operator()(HBRUSH brush) const { ::DeleteObject(brush); }
  };
  std::unique_ptr<std::remove_pointer_t<HBRUSH>, BrushDeleter> backdrop_;  // the window class's
  std::string engine_version_;
  std::unique_ptr<NetworkWatch> network_;  // none when the system's manager cannot be reached
  WorkerQueue workers_;
};

// The engine glue (webview2_host.cpp).
struct EngineStart {
  std::filesystem::path loader_dll;     // WebView2Loader.dll beside the program
  std::filesystem::path user_data_dir;  // <LocalAppData>\<identifier>
};

// Shows the task dialog for a missing WebView2 runtime and returns when it is closed.
void show_missing_runtime_dialog();

// The engine's version string, or nullopt when no runtime is installed for this user.
std::optional<std::string> installed_engine_version(HMODULE loader);

// Creates the environment and the controller for `window`, wires the page API, the bridge and
// the schemes, and navigates to the start address; completes asynchronously on the UI thread.
std::expected<void, std::string> create_webview(Win32App& app, Win32HostWindow& window,
                                                HMODULE loader, const EngineStart& start,
                                                const MainWindowSpec& window_spec);

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace tavro::host::win32
