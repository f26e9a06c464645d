#pragma once
// The shell's own origin as every backend serves it: its packaged front-end (the placeholder
// page) and its own pages for when the game cannot be shown. Nothing under that origin is ever
// fetched from anywhere else: a path with no file is the shell's own 404.

#include <optional>
#include <string_view>

#include "host/host.hpp"

namespace tavro::host {

// The file stored under `path` ("/index.html", "/stopped.html"): the front-end's first, then the
// shell's own pages; an empty path is "/index.html". Null when there is none.
const EmbeddedFile* find_shell_file(const StaticContext& context, std::string_view path);

// The answer for `path`: 200 with the file and its content type, or 404 with no body.
SchemeResponse shell_file_response(const StaticContext& context, std::string_view path);

// The path of `uri` (without query or fragment) when it lies under `origin` ("https://tavro
// .localhost", no trailing slash; scheme and host compared without regard to ASCII case);
// nullopt for any other address.
std::optional<std::string_view> shell_path_of(std::string_view uri, std::string_view origin);

}  // namespace tavro::host
