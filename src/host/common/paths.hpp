#pragma once
// Path text with POSIX rules ('/' the only separator, a leading '/' makes a path absolute). Pure
// functions of their arguments: nothing here looks at the file system.

#include <span>
#include <string>
#include <string_view>

namespace tavro::host::paths {

// The last component, trailing slashes ignored: "/a/b/" → "b", "/" → "", "" → "".
std::string basename(std::string_view path);
// Everything before the last component: "/a/b" → "/a", "a" → ".", "/" → "/", "" → ".".
std::string dirname(std::string_view path);
// The last component's ending from its last dot: "a.tar.gz" → ".gz", "a." → ".";
// "" when there is no dot or the only dot starts the name (".profile").
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
// Collapses repeated slashes, drops "." and resolves ".." against the components before it
// ("/.." stays "/", a relative path keeps its leading ".."); a trailing slash is kept; "" → ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with '/' and normalised; no parts (or only empty ones) → ".".
std::string join(std::span<const std::string> parts);
// The absolute path the parts name, read right to left until one is absolute, with `cwd` (an
// absolute path) in front when none is; normalised, without a trailing slash except for "/".
std::string resolve(std::span<const std::string> parts, std::string_view cwd);

}  // namespace tavro::host::paths
