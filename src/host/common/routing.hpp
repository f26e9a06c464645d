#pragma once
// One page call's way through the host, the same on every engine: first who may call (the access
// table, asked only about a caller it can speak of), then the host's own operations, then the
// shell's commands. A backend only says, from the engine, who the caller is.

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace tavro::host {

// The scheme of the shell's own pages (the placeholder page, the recovery pages).
inline constexpr std::string_view kShellPageScheme = "tavro";

// Whether the engine itself answers a document at https://<scheme>.localhost/ (WebView2's
// resource filter sees every request). Where it does not, such an address is served by whatever
// listens on the loopback, so it must never count as the shell's.
enum class HttpsForm { not_served, served };

// Whether `address` belongs to the shell: "<scheme>:…" for one of `schemes`, or, where the engine
// serves it, the https form "https://<scheme>.localhost" with nothing else in its authority (no
// port, no user) followed by the end, "/", "?" or "#". ASCII case-insensitive.
bool is_shell_address(std::string_view address, std::span<const std::string> schemes,
                      HttpsForm https_form);

// The caller as the engine reports it. A call from where no page may call (a frame inside the
// document, a web view the host does not know) has none.
struct Caller {
  PageOrigin origin;
  std::string_view window_label;
  std::string_view webview_label;
};

// Runs the call when it knows the name; nullopt when it does not.
using CallRunner =
    std::function<std::optional<PageReply>(std::string_view name, const PagePayload& args)>;

// Where a call's reply goes: called once, on the UI thread, at once or, for an operation whose
// work runs off the UI thread, later; never when the calling document went meanwhile.
using ReplyTo = std::function<void(PageReply reply)>;

// Runs one of the host's operations and hands its reply to `reply`.
using HostCallRunner =
    std::function<void(std::string_view name, const PagePayload& args, ReplyTo reply)>;

// Admitted, or the refusal the page receives ("Command {name} not allowed by ACL"). A nameless
// call, a call without a caller and a call when there is no access table are refused without
// asking the table.
std::expected<void, std::string> admit_call(std::string_view name,
                                            const std::optional<Caller>& caller,
                                            const AccessCheck& access);

// An admitted call: a host operation's name goes to `host_operations`, any other to `commands`;
// a name that neither answers is "Command {name} not found".
PageReply run_call(std::string_view name, const PagePayload& args,
                   const CallRunner& host_operations, const CallRunner& commands);

// The same for a bridge that can answer later: the reply goes to `reply`.
void run_call(std::string_view name, const PagePayload& args, const HostCallRunner& host_operations,
              const CallRunner& commands, ReplyTo reply);

// Both steps, for an engine that has the arguments at hand before admission.
PageReply route_call(std::string_view name, const PagePayload& args,
                     const std::optional<Caller>& caller, const AccessCheck& access,
                     const CallRunner& host_operations, const CallRunner& commands);

// Both steps, answering through `reply`.
void route_call(std::string_view name, const PagePayload& args, const std::optional<Caller>& caller,
                const AccessCheck& access, const HostCallRunner& host_operations,
                const CallRunner& commands, ReplyTo reply);

// The shell's command handler as a runner (none: it knows no name).
CallRunner command_runner(const CommandHandler& handler, App& app);

}  // namespace tavro::host
