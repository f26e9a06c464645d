/*
 * Implements path text operations under two rule sets, POSIX and Windows, working on strings alone
 * without touching the file system. Each set has basename, dirname, is_absolute, normalize, join
 * and resolve, and a Rules table of function pointers per set lets the public functions pick one
 * by PathStyle. extname and inside are written once for both styles on top of those. normalize is
 * the core: join and resolve build one string and hand it over, and normalize drops "." and empty
 * parts and folds ".." against the part before it.
 */
#include "host/common/paths.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace tavro::host::paths {
namespace posix {
namespace {

// Keeps one slash, so "/" and "///" stay the root rather than becoming empty.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string basename(std::string_view path) {
  path = strip_trailing_slashes(path);
  // The root has no base name; "a/b/" gives "b".
  if (path == "/") return "";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// E.g. "/a/b" gives "/a", "a" gives ".", "/a" gives "/", and "a//b" gives "a" because every slash
// between the last two parts is dropped.
std::string dirname(std::string_view path) {
  path = strip_trailing_slashes(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view head = path.substr(0, slash);
  while (!head.empty() && head.back() == '/') head.remove_suffix(1);
  if (head.empty()) return "/";
  return std::string(head);
}

// E.g. "/a/./b/../c/" keeps a, pops b for "..", keeps c, and gives "/a/c/"; "../x/.." gives "..".
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  // The <= reads the text after the last slash as a part; `at` moves past the end once that part
  // is taken.
  while (at <= path.size()) {
    auto end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);  // above the start of a relative path: kept
      }                         // above the root: the root
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // An empty result keeps its kind: "/" for the root, and "./" or "." for a relative path; "a/.."
  // gives ".".
  if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  if (trailing && out != "/") out += '/';
  return out;
}

// Empty parts are skipped and a later absolute part does not restart the path: "a", "/b" join as
// "a//b" and normalize to "a/b".
std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string joined;
  bool absolute = false;
  // Parts are prepended right to left until one is absolute; with parts "a", "/b", "c" this gives
  // "/b/c", and "a" is never read.
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    joined = joined.empty() ? *it : *it + "/" + joined;
    absolute = is_absolute(*it);
  }
  // With no absolute part the current directory goes in front.
  if (!absolute) joined = std::string(cwd) + "/" + joined;
  std::string out = normalize(joined);
  // A trailing slash is dropped unless the result is the root.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace
}  // namespace posix

namespace windows {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Lowers ASCII letters only; any other byte is left as it is.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string backslashed(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// Drives and shares are the same whatever their case or separators.
bool same_device(std::string_view a, std::string_view b) {
  // Compared character by character at equal length, so "C:" matches "c:" and "//srv/share"
  // matches "\\SRV\share".
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool both_separators = is_separator(a[i]) && is_separator(b[i]);
    if (!both_separators && lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What a path starts from: a device ("C:" or "\\server\share"), whether a separator follows it
// (the path starts at a root), and where the rest of the text begins.
struct Root {
  // Empty for a path with no drive and no share; "\x" is rooted with no device.
  std::string_view device;
  bool rooted = false;
  // Offset of the first character after the device and the separator that roots it.
  std::size_t rest = 0;
};

std::size_t component_end(std::string_view path, std::size_t at) {
  while (at < path.size() && !is_separator(path[at])) ++at;
  return at;
}

// Needs two separators, a non-empty server and a non-empty share, so "\\srv" and "\\srv\" are not
// shares. For "\\srv\sh\x" the device is "\\srv\sh" and rest is 9, past the separator after the
// share.
std::optional<Root> unc_root(std::string_view path) {
  if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return std::nullopt;
  const std::size_t server_end = component_end(path, 2);
  if (server_end == 2 || server_end == path.size()) return std::nullopt;
  const std::size_t share_end = component_end(path, server_end + 1);
  if (share_end == server_end + 1) return std::nullopt;
  const std::size_t rest = share_end < path.size() ? share_end + 1 : share_end;
  return Root{path.substr(0, share_end), true, rest};
}

// Tried in order: a share, then a drive letter with a colon, then a leading separator. "C:x" is a
// drive with rest 2 and no root, "C:\x" is rooted with rest 3, "\x" is rooted with no device and
// rest 1, and "x" has neither.
Root root_of(std::string_view path) {
  if (auto unc = unc_root(path)) return *unc;
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    const bool rooted = path.size() > 2 && is_separator(path[2]);
    return Root{path.substr(0, 2), rooted, rooted ? 3U : 2U};
  }
  if (!path.empty() && is_separator(path[0])) return Root{{}, true, 1};
  return Root{};
}

std::string root_text(const Root& root) {
  return backslashed(root.device) + (root.rooted ? "\\" : "");
}

std::string_view strip_trailing_separators(std::string_view text) {
  while (!text.empty() && is_separator(text.back())) text.remove_suffix(1);
  return text;
}

// Needs both a device and a root: "C:\x" and "\\srv\sh" are absolute, while "\x" and "C:x" hang on
// the current drive or directory.
bool is_absolute(std::string_view path) {
  const Root root = root_of(path);
  return root.rooted && !root.device.empty();
}

std::string basename(std::string_view path) {
  // Separators of the root never count, so "C:\" gives "" and "C:\a\b\" gives "b".
  const std::string_view tail = strip_trailing_separators(path.substr(root_of(path).rest));
  std::size_t start = tail.size();
  while (start > 0 && !is_separator(tail[start - 1])) --start;
  return std::string(tail.substr(start));
}

// The root is kept as written: "C:\a\b" gives "C:\a", "C:\a" gives "C:\", and a single relative
// part gives ".".
std::string dirname(std::string_view path) {
  const Root root = root_of(path);
  const std::string_view head = path.substr(0, root.rest);
  const std::string_view tail = strip_trailing_separators(path.substr(root.rest));
  std::size_t cut = tail.size();
  while (cut > 0 && !is_separator(tail[cut - 1])) --cut;
  const std::string_view before = strip_trailing_separators(tail.substr(0, cut));
  if (before.empty()) return head.empty() ? "." : std::string(head);
  return std::string(head) + std::string(before);
}

// E.g. "c:/a/../b/" has the device "c:", is rooted and has a trailing separator; a is popped by
// "..", so the result is "c:\b\".
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const Root root = root_of(path);
  const std::string_view tail = path.substr(root.rest);
  const bool trailing = !tail.empty() && is_separator(tail.back());
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= tail.size()) {
    const std::size_t end = component_end(tail, at);
    const std::string_view part = tail.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!root.rooted) {
        parts.push_back(part);  // above the start of a relative path: kept
      }                         // above a root: the root
      continue;
    }
    parts.push_back(part);
  }
  std::string out = root_text(root);
  if (parts.empty()) {
    if (root.rooted) return out;
    // A drive with no root and no parts gets a dot, so "C:" normalizes to "C:.".
    return out + (trailing ? ".\\" : ".");
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  if (trailing) out += '\\';
  return out;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '\\';
    joined += part;
  }
  // Only a first part that begins a share may make one: "\\" then "server" is not "\\\\server".
  const auto first = std::ranges::find_if(parts, [](const std::string& p) { return !p.empty(); });
  const bool may_be_share = first != parts.end() && first->size() >= 2 &&
                            is_separator((*first)[0]) && is_separator((*first)[1]);
  if (!may_be_share) {
    // Otherwise leading doubled separators are cut to one, so later parts cannot form a share:
    // "\", "\srv" join as "\\\srv" and become "\srv".
    std::size_t extra = 0;
    while (extra + 1 < joined.size() && is_separator(joined[extra]) &&
           is_separator(joined[extra + 1])) {
      ++extra;
    }
    joined.erase(0, extra);
  }
  return normalize(joined);
}

// Right to left, as successive current directories: a part on another device than the one found
// so far does not apply; the first rooted part ends the path, the first device gives its drive.
std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string device;
  std::string tail;
  bool rooted = false;
  // Each part is prepended to the tail until one is rooted, and a part naming another device than
  // the one found is skipped whole. The device comes from the first part that names one, and is
  // respelled by the part that roots the path. Returns true once the path has both a root and a
  // device, which ends the search.
  const auto take = [&](std::string_view part) {
    if (part.empty()) return false;
    const Root root = root_of(part);
    if (!root.device.empty()) {
      if (!device.empty() && !same_device(root.device, device)) return false;
      // The part that roots the path spells its device.
      if (device.empty() || (!rooted && root.rooted)) device = backslashed(root.device);
    }
    if (!rooted) {
      tail = std::string(part.substr(root.rest)) + "\\" + tail;
      rooted = root.rooted;
    }
    return rooted && !device.empty();
  };
  bool done = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !done; ++it) done = take(*it);
  // The current directory counts as one more part on the left, used only when the parts alone did
  // not finish; "x" with cwd "C:\w" gives "C:\w\x".
  if (!done) take(cwd);
  // "C:x" on a drive other than the current directory's: from that drive's root.
  std::string out = normalize(device + (rooted || !device.empty() ? "\\" : "") + tail);
  // A trailing separator goes unless it belongs to the root, so "C:\" stays while "C:\w\" loses
  // it.
  if (out.size() > root_of(out).rest && is_separator(out.back())) out.pop_back();
  return out;
}

}  // namespace
}  // namespace windows

namespace {

// One function pointer for each style-specific operation; both tables are constant and built at
// compile time.
struct Rules {
  std::string (*basename)(std::string_view);
  std::string (*dirname)(std::string_view);
  bool (*is_absolute)(std::string_view);
  std::string (*normalize)(std::string_view);
  std::string (*join)(std::span<const std::string>);
  std::string (*resolve)(std::span<const std::string>, std::string_view);
};

constexpr Rules kPosix{posix::basename,  posix::dirname, posix::is_absolute,
                       posix::normalize, posix::join,    posix::resolve};
constexpr Rules kWindows{windows::basename,  windows::dirname, windows::is_absolute,
                         windows::normalize, windows::join,    windows::resolve};

// Any style other than windows takes the POSIX rules.
const Rules& rules(PathStyle style) {
  return style == PathStyle::windows ? kWindows : kPosix;
}

}  // namespace

std::string basename(std::string_view path, PathStyle style) {
  return rules(style).basename(path);
}

std::string dirname(std::string_view path, PathStyle style) {
  return rules(style).dirname(path);
}

// "a/b.tar.gz" gives ".gz", while "x" and ".profile" give "". ".." is excluded by name, because
// its last dot is not at 0 and it would otherwise give ".".
std::string extname(std::string_view path, PathStyle style) {
  const std::string name = basename(path, style);
  if (name == "..") return "";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot);
}

bool is_absolute(std::string_view path, PathStyle style) {
  return rules(style).is_absolute(path);
}

std::string normalize(std::string_view path, PathStyle style) {
  return rules(style).normalize(path);
}

std::string join(std::span<const std::string> parts, PathStyle style) {
  return rules(style).join(parts);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd, PathStyle style) {
  return rules(style).resolve(parts, cwd);
}

// Both must be absolute. Each is normalized and ends with a separator before the folder is
// compared as a prefix, so "/a/bc" is not inside "/a/b" and "/a/b" is inside itself; Windows
// compares ASCII letters without case.
bool inside(std::string_view path, std::string_view folder, PathStyle style) {
  if (!is_absolute(path, style) || !is_absolute(folder, style)) return false;
  const char separator = style == PathStyle::windows ? '\\' : '/';
  const auto with_separator = [&](std::string text) {
    // normalize never returns an empty string, so back() always has a character to read.
    if (text.back() != separator) text += separator;
    return text;
  };
  const std::string p = with_separator(normalize(path, style));
  const std::string f = with_separator(normalize(folder, style));
  if (p.size() < f.size()) return false;
  const auto same = [&](char a, char b) {
    if (style != PathStyle::windows) return a == b;
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(a) == lower(b);
  };
  return std::equal(f.begin(), f.end(), p.begin(), same);
}

}  // namespace tavro::host::paths
