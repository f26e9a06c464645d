#pragma once
// The command bridge's decisions on what the web process sends, made without the engine (see
// NOTES.md and web_extension/bridge_messages.hpp): the command name, the arguments, the caller's
// origin, and the reply's form.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace tavro::host::gtk {

struct CommandName {
  // The name as the page sent it, for the refusal text; a lone surrogate is kept in its
  // three-byte form (WTF-8) so that it reaches the page again unchanged.
  std::string text;
  // A string of valid UTF-8 without NUL: only such a name is looked up at all.
  bool usable = false;
};

// The name from its JSON string literal; nullopt when `literal` is not one. `is_text` is false
// when the page passed something other than a string.
std::optional<CommandName> command_name(std::string_view literal, bool is_text);

// The call's arguments: `kind` 'j' with JSON text, 'b' with raw bytes. An escaped lone surrogate
// in the JSON (JSON.stringify writes one for a lone surrogate in a string) reads as U+FFFD.
std::expected<PagePayload, std::string> page_arguments(char kind, std::string_view data,
                                                       const std::string& name);

// What the caller's document origin says about it: local when `is_local` says it is the shell's
// own, otherwise remote with the origin followed by "/" (the engine gives no path). An opaque
// origin ("null") is remote and matches nothing.
PageOrigin page_origin(std::string_view origin,
                       const std::function<bool(std::string_view origin)>& is_local);

// A JSON string literal of `text`; lone surrogates in their three-byte form become \uXXXX
// escapes, any other byte that is not UTF-8 becomes U+FFFD.
std::string json_string_literal(std::string_view text);

// The reply as the web process takes it: resolved with the JSON value, or rejected with the
// failure text as a JSON string literal.
struct WireReply {
  bool resolved = false;
  std::string json;
};
WireReply wire_reply(const PageReply& reply);

}  // namespace tavro::host::gtk
