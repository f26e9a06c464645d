/*
 * Decides whether an address belongs to the shell, and carries one page call through admission and
 * then dispatch. Each route_call runs admit_call first and calls run_call only when it admits, in
 * two forms: one returns the reply, the other hands it to a ReplyTo. The callback run_call sends
 * host operations to the HostCallRunner and otherwise reuses the returning run_call, so an
 * unanswered name always gets the same not-found text.
 */
#include "host/common/routing.hpp"

#include <algorithm>
#include <cctype>

#include "host/common/operations.hpp"

namespace tavro::host {
namespace {

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// Strings of different lengths are unequal. Bytes go through unsigned char before std::tolower, so
// chars above 127 stay defined.
bool equal_ci(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

bool is_shell_address(std::string_view address, std::span<const std::string> schemes,
                      HttpsForm https_form) {
  // The scheme is the text before the first colon, so "tavro:/x" gives "tavro". An address without
  // a colon is never the shell's.
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = address.substr(0, colon);
  if (std::ranges::any_of(schemes, [&](const std::string& s) { return equal_ci(scheme, s); })) {
    return true;
  }
  if (https_form == HttpsForm::not_served) return false;
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kPseudoHost = ".localhost";
  if (address.size() < kHttps.size() || !equal_ci(address.substr(0, kHttps.size()), kHttps)) {
    return false;
  }
  const std::string_view rest = address.substr(kHttps.size());
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  // Using <= refuses a bare ".localhost", whose name would be empty.
  if (host.size() <= kPseudoHost.size() ||
      !equal_ci(host.substr(host.size() - kPseudoHost.size()), kPseudoHost)) {
    return false;
  }
  const std::string_view name = host.substr(0, host.size() - kPseudoHost.size());
  return std::ranges::any_of(schemes, [&](const std::string& s) { return equal_ci(name, s); });
}

std::expected<void, std::string> admit_call(std::string_view name,
                                            const std::optional<Caller>& caller,
                                            const AccessCheck& access) {
  // The table speaks of windows and origins: a caller outside them never reaches it.
  if (name.empty() || !caller || !access) return std::unexpected(access_refusal_text(name));
  return access(name, caller->origin, caller->window_label, caller->webview_label);
}

PageReply run_call(std::string_view name, const PagePayload& args,
                   const CallRunner& host_operations, const CallRunner& commands) {
  // A host operation's name never falls through to commands. If that runner is empty or declines,
  // the call is not found.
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

void run_call(std::string_view name, const PagePayload& args, const HostCallRunner& host_operations,
              const CallRunner& commands, ReplyTo reply) {
  if (is_host_operation(name) && host_operations) {
    host_operations(name, args, std::move(reply));
    return;
  }
  // The empty host runner makes a host operation's name with no HostCallRunner come out as not
  // found instead of reaching commands.
  reply(run_call(name, args, CallRunner{}, commands));
}

void route_call(std::string_view name, const PagePayload& args, const std::optional<Caller>& caller,
                const AccessCheck& access, const HostCallRunner& host_operations,
                const CallRunner& commands, ReplyTo reply) {
  if (auto admitted = admit_call(name, caller, access); !admitted) {
    reply(std::unexpected(admitted.error()));
    return;
  }
  run_call(name, args, host_operations, commands, std::move(reply));
}

// The handler and app are captured by reference, so both must outlive the returned runner.
CallRunner command_runner(const CommandHandler& handler, App& app) {
  return
      [&handler, &app](std::string_view name, const PagePayload& args) -> std::optional<PageReply> {
        if (!handler) return std::nullopt;
        return handler(name, args, app);
      };
}

}  // namespace tavro::host
