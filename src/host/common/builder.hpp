#pragma once
// The part of a backend's builder and application that is the same everywhere: the builder keeps
// the shell's hooks until the backend builds its App, and the App holds them with the static
// context and the resource directory, runs the setup hook, decides when the loop ends and with
// which status, and knows which addresses are the shell's own. A backend supplies its loop.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/common/exit_rules.hpp"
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

  // Whether `address` (a document's address or origin) is one of the shell's own: its pages'
  // scheme or a scheme it registered, in the forms this engine serves (see is_shell_address).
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
  std::vector<std::string> shell_schemes_;  // the pages' scheme, then the registered ones
  HttpsForm https_form_;
  ExitRules exit_;
};

}  // namespace tavro::host
