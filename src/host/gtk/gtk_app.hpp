#pragma once
// Internal types of the GTK + WebKitGTK backend. Nothing outside src/host/gtk/ includes this.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "host/common/builder.hpp"
#include "host/common/engine.hpp"
#include "host/common/routing.hpp"
#include "host/gtk/one_instance.hpp"
#include "host/host.hpp"

namespace tavro::host::gtk {

// The shell's own scheme: the built-in pages.
inline constexpr std::string_view kPageScheme = kShellPageScheme;

class GtkApp;

class GtkHostWindow final : public Window {
 public:
  GtkHostWindow(GtkApp& app, std::string label, std::string webview_label);
  ~GtkHostWindow() override;
  GtkHostWindow(const GtkHostWindow&) = delete;
  GtkHostWindow& operator=(const GtkHostWindow&) = delete;

  std::string_view label() const override { return label_; }
  std::string_view webview_label() const { return webview_label_; }

  Status set_fullscreen_borderless(bool on) override;
  // The mode last asked for while the compositor's answer is awaited, else the window's own.
  bool fullscreen() const;
  Status set_frame_decorations(bool on) override;
  Status set_client_size(const WindowSize& size) override;
  std::expected<std::optional<MonitorInfo>, std::string> nearest_monitor() override;

  // Null once the window has been destroyed.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

  // Builds the toplevel around `view` and shows it.
  void attach(GtkWindow* window, WebKitWebView* view);
  // Called when GTK destroys the toplevel.
  void detach();

  int scale() const;
  GdkSurface* surface() const;
  // The player's last click, touch or key in the web view (pop-ups need one); none yet: nullopt.
  std::optional<UserInput> last_input() const;
  // The monitor the window is on, or the one nearest to it; null without monitors.
  GdkMonitor* monitor() const;

 private:
  // Sets the default size so that the child gets client_size_, whatever the window draws around
  // it itself.
  void apply_client_size();
  // A size asked for while the window was still leaving fullscreen, applied once it has left.
  void apply_pending_size();
  // Drops the minimum size while the compositor dictates the size (Wayland), restores it after.
  void fit_minimum_to_state();
  // Asks again for the last fullscreen state requested while the compositor's answers settle.
  void confirm_fullscreen();
  void reassert_client_size();
  void watch_fullscreen();

  // Counted by a controller the web view owns, which may outlive this window.
  struct InputStamp {
    std::uint64_t count = 0;
    gint64 at = 0;  // monotonic microseconds
  };
  static gboolean on_input(GtkEventControllerLegacy*, GdkEvent* event, gpointer data);

  GtkApp& app_;
  std::string label_;
  std::string webview_label_;
  std::shared_ptr<InputStamp> input_ = std::make_shared<InputStamp>();
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  // The view may be gone before the window's destroy signal: looked at through this.
  GWeakRef view_ref_{};
  std::optional<std::pair<int, int>> client_size_;  // logical pixels
  std::pair<int, int> min_size_{-1, -1};            // the web view's size request
  bool fullscreen_requested_ = false;
  gint64 fullscreen_request_time_ = 0;  // monotonic; 0 when no answer is awaited
  bool size_pending_ = false;
  guint pending_source_ = 0;
  guint confirm_source_ = 0;
};

class GtkApp final : public WindowedApp<GtkHostWindow> {
 public:
  GtkApp(StaticContext context, HostHooks hooks);
  ~GtkApp() override;

  // Everything that must exist before the first window: the engine's context and the schemes.
  std::expected<void, std::string> init();

  GtkHostWindow* window_for_view(WebKitWebView* view) const;
  std::string host_version() const override;  // host_engine.cpp
  void window_destroyed(GtkHostWindow* window) { window_gone(window); }
  // The work of page calls that answer later (image decodes).
  WorkerQueue& workers() { return workers_; }

 private:
  struct SchemeSlot {
    GtkApp* app;
    std::size_t index;
  };
  struct SchemeJob;
  // Custom schemes are answered on a worker thread (run_scheme_job), and the answer is handed
  // to the engine back on the UI thread (on_scheme_answered).
  static void on_custom_scheme(WebKitURISchemeRequest* request, gpointer data);
  static void run_scheme_job(GTask* task, gpointer source, gpointer data,
                             GCancellable* cancellable);
  static void on_scheme_answered(GObject* source, GAsyncResult* result, gpointer data);
  static void on_page_scheme(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_setup(gpointer data);

  std::expected<GtkHostWindow*, std::string> open_window(
      const MainWindowSpec& window_spec) override;
  std::unique_ptr<HostEngine> engine_for(GtkHostWindow& window) override;  // host_engine.cpp
  void run_loop() override;
  void stop_loop() override;
  void shutdown() override;

  std::vector<std::unique_ptr<SchemeSlot>> slots_;
  std::unique_ptr<OneInstance> instance_;

  WebKitWebContext* web_context_ = nullptr;
  WebKitNetworkSession* session_ = nullptr;
  GMainLoop* loop_ = nullptr;
  WorkerQueue workers_;
};

// The command bridge: answers the page calls that the web process extension sends on `view`.
void connect_bridge(GtkApp& app, WebKitWebView* view);

// New-window requests of the page in `view`: never a second window (common/new_windows.hpp).
void connect_new_window_policy(WebKitWebView* view);

// Replies to a scheme request with status, headers in order and body (taken over, not copied).
// UI thread only, like every call into the engine.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse&& response);

}  // namespace tavro::host::gtk
