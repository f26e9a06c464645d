#pragma once
// Path text by the rules of the system the backend runs on. Pure functions of their arguments:
// nothing here looks at the file system.
//
// POSIX: '/' the only separator, a leading '/' makes a path absolute.
// Windows: '\' and '/' both separate and '\' is written; a path is absolute when fully qualified
// (a drive and a separator, "C:\x", or a UNC share, "\\server\share\x"). "\x" (from the root of
// the current drive) and "C:x" (from the current directory of drive C) are relative. Drive letters
// and shares compare without case; ".." never climbs above a root.

#include <span>
#include <string>
#include <string_view>

namespace tavro::host::paths {

enum class PathStyle { posix, windows };

// The last component, trailing separators ignored: "/a/b/" → "b", "/" → "", "" → "";
// Windows: "C:\" → "", "C:x" → "x", "\\server\share" → "".
std::string basename(std::string_view path, PathStyle style = PathStyle::posix);
// Everything before the last component, cut from the text as given: "/a/b" → "/a", "a" → ".",
// "/" → "/", "" → "."; Windows: "C:\a" → "C:\", "C:a" → "C:", "\\s\sh\a" → "\\s\sh\".
std::string dirname(std::string_view path, PathStyle style = PathStyle::posix);
// The last component's ending from its last dot: "a.tar.gz" → ".gz", "a." → ".";
// "" when there is no dot or the only dot starts the name (".profile").
std::string extname(std::string_view path, PathStyle style = PathStyle::posix);
bool is_absolute(std::string_view path, PathStyle style = PathStyle::posix);
// Collapses repeated separators, drops "." and resolves ".." against the components before it
// ("/.." stays "/", a relative path keeps its leading ".."); a trailing separator is kept;
// "" → "."; Windows: "C:" → "C:.", a UNC share's root always ends in '\'.
std::string normalize(std::string_view path, PathStyle style = PathStyle::posix);
// The non-empty parts joined with the separator and normalised; no parts (or only empty ones)
// → ".". A later absolute part does not restart the path.
std::string join(std::span<const std::string> parts, PathStyle style = PathStyle::posix);
// The absolute path the parts name, read right to left until one is absolute, with `cwd` (an
// absolute path) in front when none is; normalised, without a trailing separator except for a
// root. Windows: "\x" takes the drive (or share) of what stands before it, "C:x" the directory
// before it when that is on drive C and otherwise the root of C (a process keeps no current
// directory for another drive unless a console gave it one).
std::string resolve(std::span<const std::string> parts, std::string_view cwd,
                    PathStyle style = PathStyle::posix);
// Whether the absolute `path` is `folder` or below it, both normalised; Windows compares names
// without case (ASCII letters) and takes either separator.
bool inside(std::string_view path, std::string_view folder, PathStyle style = PathStyle::posix);

}  // namespace tavro::host::paths
