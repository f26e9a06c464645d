#include "host/common/routing.hpp"

#include "host/common/operations.hpp"

namespace tavro::host {
namespace {

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace

std::expected<void, std::string> admit_call(std::string_view name,
                                            const std::optional<Caller>& caller,
                                            const AccessCheck& access) {
  // The table speaks of windows and origins: a caller outside them never reaches it.
  if (name.empty() || !caller || !access) return std::unexpected(access_refusal_text(name));
  return access(name, caller->origin, caller->window_label, caller->webview_label);
}

PageReply run_call(std::string_view name, const PagePayload& args,
                   const CallRunner& host_operations, const CallRunner& commands) {
  const CallRunner& runner = is_host_operation(name) ? host_operations : commands;
  if (runner) {
    if (auto reply = runner(name, args)) return std::move(*reply);
  }
  return std::unexpected(not_found_text(name));
}

PageReply route_call(std::string_view name, const PagePayload& args,
                     const std::optional<Caller>& caller, const AccessCheck& access,
                     const CallRunner& host_operations, const CallRunner& commands) {
  if (auto admitted = admit_call(name, caller, access); !admitted) {
    return std::unexpected(admitted.error());
  }
  return run_call(name, args, host_operations, commands);
}

CallRunner command_runner(const CommandHandler& handler, App& app) {
  return
      [&handler, &app](std::string_view name, const PagePayload& args) -> std::optional<PageReply> {
        if (!handler) return std::nullopt;
        return handler(name, args, app);
      };
}

}  // namespace tavro::host
