#pragma once
// The part of a backend's builder and application that is the same everywhere: the builder keeps
// the shell's hooks until the backend builds its App, and the App holds them with the static
// context and the resource directory, runs the setup hook, decides when the loop ends and with
// which status, and knows which addresses are the shell's own. A backend supplies its loop.

#include <algorithm>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/engine.hpp"
#include "host/common/exit_rules.hpp"
#include "host/common/operations.hpp"
#include "host/common/routing.hpp"
#include "host/host.hpp"

namespace tavro::host {

// What the shell hands a host before it is built.
struct HostHooks {
  CommandHandler commands;
  SetupHook setup;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
};

class HookedBuilder : public HostBuilder {
 public:
  void set_command_handler(CommandHandler handler) final { hooks_.commands = std::move(handler); }
  void set_setup_hook(SetupHook hook) final { hooks_.setup = std::move(hook); }
  void register_scheme(std::string name, SchemeHandler handler) final {
    hooks_.schemes.emplace_back(std::move(name), std::move(handler));
  }

 protected:
  HostHooks hooks_;
};

class HookedApp : public App {
 public:
  HookedApp(StaticContext context, HostHooks hooks, std::optional<std::filesystem::path> resources,
            HttpsForm https_form);

  bool request_exit(int code) final;
  [[noreturn]] void exit_now(int code) final;
  [[noreturn]] void run() final;

  // Whether `address` (a document's address or origin) is one of the shell's own pages: its
  // pages' scheme, in the forms this engine serves (see is_shell_address). A scheme the shell
  // registered (the art) is not: its documents are reported by their address, as any other.
  bool is_local_address(std::string_view address) const;

  // The one line a failed start-up leaves on stderr.
  static void report_setup_failure(std::string_view what);

  const StaticContext& context() const final { return context_; }
  std::optional<std::filesystem::path> resource_dir() const final { return exe_dir_; }
  const CommandHandler& command_handler() const { return hooks_.commands; }
  const std::vector<std::pair<std::string, SchemeHandler>>& schemes() const {
    return hooks_.schemes;
  }

 protected:
  // Runs the loop until stop_loop(); calls run_setup() once from inside it, before anything else.
  virtual void run_loop() = 0;
  virtual void stop_loop() = 0;
  // The backend's clean-up before the process ends (windows and engine first).
  virtual void shutdown() = 0;
  // The shell's setup hook; its failure ends the process (start-up failures are final).
  void run_setup();
  // The loop has ended: nothing new may start (a window, an exit).
  bool loop_ended() const { return exit_.ended(); }

  const StaticContext context_;
  const HostHooks hooks_;
  const std::optional<std::filesystem::path> exe_dir_;  // the resource directory

 private:
  std::vector<std::string> shell_schemes_;  // the pages' scheme
  HttpsForm https_form_;
  ExitRules exit_;
};

// A HookedApp over the backend's window type W: it keeps the windows, one a label, and the
// application's listeners. The backend opens a window and its engine; what a window's life means
// to the application is decided here once.
template <class W>
class WindowedApp : public HookedApp {
 public:
  using HookedApp::HookedApp;

  std::expected<Window*, std::string> create_window(const MainWindowSpec& window_spec) final {
    if (loop_ended()) return std::unexpected(std::string(kLoopGone));
    if (find_window(window_spec.label) != nullptr) {
      return std::unexpected("a window labelled " + window_spec.label + " already exists");
    }
    auto opened = open_window(window_spec);
    if (!opened) return std::unexpected(opened.error());
    return *opened;
  }

  Window* find_window(std::string_view label) final {
    return find([&](const W& window) { return window.label() == label; });
  }

  // The open window `match` accepts, or null: a closed window is never found.
  template <class Match>
  W* find(Match match) const {
    for (const auto& window : windows_) {
      if (match(*window)) return window.get();
    }
    return nullptr;
  }

  std::vector<W*> windows() const {
    std::vector<W*> out;
    for (const auto& window : windows_) out.push_back(window.get());
    return out;
  }

  // A host operation ("<group>.<operation>") for a page of `window`, run against the facts the
  // backend gives for that window; the reply goes to `reply`, later for work run on a worker.
  void run_operation(W& window, std::string_view name, const PagePayload& args, ReplyTo reply) {
    const std::unique_ptr<HostEngine> engine = engine_for(window);
    run_host_operation(*engine, name, args, std::move(reply));
  }

 protected:
  // The backend's facts for one call of `window`'s page.
  virtual std::unique_ptr<HostEngine> engine_for(W& window) = 0;

  // Makes the window and starts its engine. The window is adopted as soon as it exists, so that
  // a failure later in the start closes it through window_gone like any other close.
  virtual std::expected<W*, std::string> open_window(const MainWindowSpec& window_spec) = 0;

  W& adopt(std::unique_ptr<W> window) { return *windows_.emplace_back(std::move(window)); }

  // The toolkit has closed `window`. It is kept until shutdown, as a caller may still be inside
  // one of its calls; the last window to close ends the loop with status 0.
  void window_gone(const W* window) {
    const auto it =
        std::ranges::find_if(windows_, [&](const auto& w) { return w.get() == window; });
    if (it == windows_.end()) return;
    closed_.push_back(std::move(*it));
    windows_.erase(it);
    if (windows_.empty()) request_exit(0);
  }

  // For shutdown: the open windows, handed over to be closed, then the closed ones let go.
  std::vector<std::unique_ptr<W>> take_open_windows() { return std::exchange(windows_, {}); }
  void release_closed_windows() { closed_.clear(); }

 private:
  std::vector<std::unique_ptr<W>> windows_;
  std::vector<std::unique_ptr<W>> closed_;
};

}  // namespace tavro::host
