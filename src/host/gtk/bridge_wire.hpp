#pragma once
// The command bridge's wire form, decoded without the engine (see NOTES.md):
//   POST ipc://localhost/<percent-encoded command>?j=<percent-encoded JSON>
//   POST ipc://localhost/<percent-encoded command>?b=<percent-encoded base64 bytes>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace tavro::host::gtk {

// The command name from the request path ("/<percent-encoded name>"); nullopt when the path is
// malformed or the name is not UTF-8 without NUL.
std::optional<std::string> command_name(const char* path);

// The call's arguments from the query of the request URL; no query means an empty object.
std::expected<PagePayload, std::string> page_arguments(std::string_view uri,
                                                       const std::string& name);

// What the engine's Origin header says about the caller: local for the host's local schemes,
// otherwise remote with the origin followed by "/" (the engine gives no path).
PageOrigin page_origin(std::string_view origin,
                       const std::function<bool(std::string_view scheme)>& is_local_scheme);

}  // namespace tavro::host::gtk
