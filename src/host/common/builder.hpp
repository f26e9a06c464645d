#pragma once
// The part of a backend's builder and application that is the same everywhere: the builder keeps
// the shell's hooks until the backend builds its App, and the App holds them with the static
// context and the resource directory.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  HookedApp(StaticContext context, HostHooks hooks, std::optional<std::filesystem::path> resources)
      : context_(std::move(context)), hooks_(std::move(hooks)), exe_dir_(std::move(resources)) {}

  const StaticContext& context() const final { return context_; }
  std::optional<std::filesystem::path> resource_dir() const final { return exe_dir_; }
  const CommandHandler& command_handler() const { return hooks_.commands; }
  const std::vector<std::pair<std::string, SchemeHandler>>& schemes() const {
    return hooks_.schemes;
  }

 protected:
  const StaticContext context_;
  const HostHooks hooks_;
  const std::optional<std::filesystem::path> exe_dir_;  // the resource directory
};

}  // namespace tavro::host
