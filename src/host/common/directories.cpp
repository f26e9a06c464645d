/*
 * Turns a directory name such as "config", "app_cache" or "downloads" into an absolute path. Two
 * tables list the same names in the same order, one following the XDG rules for POSIX systems and
 * one following Windows known folders. Each resolver reads the world only through a
 * DirectorySystem, using its environment lookup, file reader, known-folder callback, style,
 * identifier and resource directory. resolve_directory picks the table by style, runs the matching
 * resolver and then checks that the path is an existing directory, turning any failure into one
 * message. live_directory_system fills a DirectorySystem from the real environment and file
 * system.
 */
#include "host/common/directories.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/common/paths.hpp"

namespace tavro::host {
namespace {

using Result = std::expected<std::string, std::string>;

// This is the message path.resolve_directory reports. `why` is the resolver's own reason, or a
// note that the path does not exist.
std::string unavailable(std::string_view name, std::string_view why) {
  return "the " + std::string(name) + " directory is not available: " + std::string(why);
}

using paths::PathStyle;

// Normalised, without a trailing separator unless it is a root.
std::string clean(std::string_view path, PathStyle style = PathStyle::posix) {
  // normalize keeps a trailing separator, so "/a/b/" comes back as "/a/b/" and its basename "b" is
  // not empty, so the slash is dropped. For "/" the basename is empty, so the root keeps its
  // slash.
  std::string out = paths::normalize(path, style);
  if (!paths::basename(out, style).empty() && (out.back() == '/' || out.back() == '\\')) {
    out.pop_back();
  }
  return out;
}

char separator(PathStyle style) {
  return style == PathStyle::windows ? '\\' : '/';
}

// An environment variable that holds an absolute path; the XDG rules ignore relative values.
std::optional<std::string> absolute_env(const DirectorySystem& system, std::string_view var) {
  // An unset variable and a relative one both give nullopt, so the caller falls back just as if
  // the variable were missing.
  auto value = system.env(var);
  if (!value || !paths::is_absolute(*value)) return std::nullopt;
  return clean(*value);
}

// Every XDG fallback and every user directory is built from this, so a missing or relative HOME
// makes all of them fail with this reason.
Result home(const DirectorySystem& system) {
  if (auto h = absolute_env(system, "HOME")) return *h;
  return std::unexpected(std::string("HOME is not set to an absolute path"));
}

// An XDG base directory: the variable when it is absolute, else the fallback under home.
Result base(const DirectorySystem& system, std::string_view var, std::string_view fallback) {
  // For example, with XDG_CONFIG_HOME unset and HOME=/home/u, the result is "/home/u/.config". A
  // relative value such as "cfg" is ignored in the same way as an unset one.
  if (auto v = absolute_env(system, var)) return *v;
  auto h = home(system);
  if (!h) return h;
  return clean(*h + "/" + std::string(fallback));
}

Result config(const DirectorySystem& s) {
  return base(s, "XDG_CONFIG_HOME", ".config");
}
Result data(const DirectorySystem& s) {
  return base(s, "XDG_DATA_HOME", ".local/share");
}
Result cache(const DirectorySystem& s) {
  return base(s, "XDG_CACHE_HOME", ".cache");
}
// Logs are state in the XDG rules.
Result log(const DirectorySystem& s) {
  return base(s, "XDG_STATE_HOME", ".local/state");
}

// There is no fallback here: without an absolute XDG_RUNTIME_DIR, resolution fails.
Result runtime(const DirectorySystem& s) {
  if (auto v = absolute_env(s, "XDG_RUNTIME_DIR")) return *v;
  return std::unexpected(std::string("XDG_RUNTIME_DIR is not set to an absolute path"));
}

// The only POSIX resolver that cannot fail, because it falls back to "/tmp".
Result temp(const DirectorySystem& s) {
  if (auto v = absolute_env(s, "TMPDIR")) return *v;
  return std::string("/tmp");
}

// Cleaned in the system's own style, so a Windows resource folder keeps its backslashes and drive.
Result resources(const DirectorySystem& s) {
  if (s.resource_dir) return clean(*s.resource_dir, s.style);
  return std::unexpected(std::string("the program's folder is unknown"));
}

// Appends the identifier to a base directory using the style's separator. For example,
// "/home/u/.config" becomes "/home/u/.config/" followed by the identifier. A failure of the base
// is passed on unchanged, and resolve_directory adds the directory name later.
template <Result (*Base)(const DirectorySystem&)>
Result app(const DirectorySystem& s) {
  auto b = Base(s);
  if (!b) return b;
  return *b + separator(s.style) + s.identifier;
}

// Key is a pointer to a char array, so each key is a named constexpr array at namespace scope; a
// string literal cannot be a template argument. HOME is resolved first because user_dirs_entry
// needs it to expand "$HOME".
template <const char* Key>
Result user_dir(const DirectorySystem& s) {
  auto h = home(s);
  if (!h) return h;
  auto c = config(s);
  if (!c) return c;
  // Joined with '/', which is right because user_dir appears only in the POSIX table.
  const std::string file = *c + "/user-dirs.dirs";
  const auto text = s.read_file(file);
  if (!text) return std::unexpected(file + " cannot be read");
  auto entry = user_dirs_entry(*text, Key, *h);
  if (!entry) return std::unexpected(std::string(Key) + " is not set in " + file);
  // xdg-user-dirs disables a directory by pointing it at the home directory.
  if (*entry == *h) return std::unexpected(std::string(Key) + " is disabled in " + file);
  return *entry;
}

constexpr char kDesktop[] = "XDG_DESKTOP_DIR";
constexpr char kDocuments[] = "XDG_DOCUMENTS_DIR";
constexpr char kDownload[] = "XDG_DOWNLOAD_DIR";
constexpr char kPictures[] = "XDG_PICTURES_DIR";
constexpr char kMusic[] = "XDG_MUSIC_DIR";
constexpr char kVideos[] = "XDG_VIDEOS_DIR";
constexpr char kPublic[] = "XDG_PUBLICSHARE_DIR";
constexpr char kTemplates[] = "XDG_TEMPLATES_DIR";

// One row of a directory table: the name a page asks for and the function that resolves it.
struct Entry {
  std::string_view name;
  Result (*resolve)(const DirectorySystem&);
};

// Both this table's order and its names define directory_names, and the Windows table must list
// the same names in the same order, which the static_assert below checks.
constexpr auto kPosixDirectories = std::to_array<Entry>({
    {"home", home},
    {"config", config},
    {"data", data},
    {"local_data", data},  // one data directory on this system
    {"cache", cache},
    {"log", log},
    {"app_config", app<config>},
    {"app_data", app<data>},
    {"app_local_data", app<data>},
    {"app_cache", app<cache>},
    {"app_log", app<log>},
    {"desktop", user_dir<kDesktop>},
    {"documents", user_dir<kDocuments>},
    {"downloads", user_dir<kDownload>},
    {"pictures", user_dir<kPictures>},
    {"music", user_dir<kMusic>},
    {"videos", user_dir<kVideos>},
    {"public", user_dir<kPublic>},
    {"templates", user_dir<kTemplates>},
    {"runtime", runtime},
    {"temp", temp},
    {"resources", resources},
});

// ---- Windows: the system's known folders ------------------------------------------------------

struct FolderName {
  WindowsFolder folder;
  std::string_view name;
};

// Used only to name a folder in error messages.
constexpr auto kFolderNames = std::to_array<FolderName>({
    {WindowsFolder::profile, "user profile"},
    {WindowsFolder::roaming_app_data, "roaming application-data"},
    {WindowsFolder::local_app_data, "local application-data"},
    {WindowsFolder::desktop, "Desktop"},
    {WindowsFolder::documents, "Documents"},
    {WindowsFolder::downloads, "Downloads"},
    {WindowsFolder::pictures, "Pictures"},
    {WindowsFolder::music, "Music"},
    {WindowsFolder::videos, "Videos"},
    {WindowsFolder::public_folder, "Public"},
    {WindowsFolder::templates, "Templates"},
    {WindowsFolder::temp, "temporary"},
});

// A folder missing from kFolderNames gets "unnamed" rather than failing, since the name only goes
// into a message.
std::string_view folder_name(WindowsFolder folder) {
  for (const FolderName& f : kFolderNames) {
    if (f.folder == folder) return f.name;
  }
  return "unnamed";
}

// A missing known_folder callback, an empty answer or a path that is not absolute Windows-style
// all give the same error, for example "the system names no Downloads folder".
template <WindowsFolder F>
Result known(const DirectorySystem& s) {
  auto path = s.known_folder ? s.known_folder(F) : std::nullopt;
  if (!path || !paths::is_absolute(*path, PathStyle::windows)) {
    return std::unexpected("the system names no " + std::string(folder_name(F)) + " folder");
  }
  return clean(*path, PathStyle::windows);
}

Result no_runtime(const DirectorySystem&) {
  return std::unexpected(std::string("Windows has no runtime directory"));
}

// Named constexpr function pointers, so they can be template arguments to app<> and the roaming
// and local choice is written once.
constexpr auto kRoaming = known<WindowsFolder::roaming_app_data>;
constexpr auto kLocal = known<WindowsFolder::local_app_data>;

// Roaming data follows the user between machines; what belongs to this machine (caches, logs,
// the engine's data) stays in the local folder.
constexpr auto kWindowsDirectories = std::to_array<Entry>({
    {"home", known<WindowsFolder::profile>},
    {"config", kRoaming},
    {"data", kRoaming},
    {"local_data", kLocal},
    {"cache", kLocal},
    {"log", kLocal},
    {"app_config", app<kRoaming>},
    {"app_data", app<kRoaming>},
    {"app_local_data", app<kLocal>},
    {"app_cache", app<kLocal>},
    {"app_log", app<kLocal>},
    {"desktop", known<WindowsFolder::desktop>},
    {"documents", known<WindowsFolder::documents>},
    {"downloads", known<WindowsFolder::downloads>},
    {"pictures", known<WindowsFolder::pictures>},
    {"music", known<WindowsFolder::music>},
    {"videos", known<WindowsFolder::videos>},
    {"public", known<WindowsFolder::public_folder>},
    {"templates", known<WindowsFolder::templates>},
    {"runtime", no_runtime},
    {"temp", known<WindowsFolder::temp>},
    {"resources", resources},
});

// A constexpr comparison, so a table that gains, loses or reorders a name fails at compile time.
constexpr bool same_names(std::span<const Entry> a, std::span<const Entry> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name) return false;
  }
  return true;
}
static_assert(same_names(kPosixDirectories, kWindowsDirectories),
              "both systems answer the same directory names");

// Picks the Windows table for Windows style and the POSIX table for any other style.
std::span<const Entry> directories_of(PathStyle style) {
  return style == PathStyle::windows ? std::span<const Entry>(kWindowsDirectories)
                                     : std::span<const Entry>(kPosixDirectories);
}

// Built at compile time from the POSIX table. Since the static_assert makes the names match, the
// list also holds for Windows.
constexpr auto kNames = [] {
  std::array<std::string_view, kPosixDirectories.size()> names{};
  for (std::size_t i = 0; i < kPosixDirectories.size(); ++i) names[i] = kPosixDirectories[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> directory_names() {
  return kNames;
}

// Scans every line, trimming leading spaces and tabs, for KEY="value". The key must be followed
// straight away by =", so a longer key that starts with the same text never matches. Only "$HOME",
// "$HOME/..." and absolute values count, and other values are skipped without clearing an earlier
// match. For example, with home "/home/u" the line XDG_DOWNLOAD_DIR="$HOME/Downloads/" gives
// "/home/u/Downloads".
std::optional<std::string> user_dirs_entry(std::string_view text, std::string_view key,
                                           std::string_view home) {
  std::optional<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // After the last line, `at` can pass the end of the text, which ends the loop.
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(key) || line.substr(key.size(), 2) != "=\"") continue;
    std::string_view value = line.substr(key.size() + 2);
    const auto close = value.find('"');
    if (close == std::string_view::npos) continue;
    value = value.substr(0, close);
    // The format allows only these two forms; the last line for a key wins, as in the shell.
    if (value == "$HOME") {
      found = std::string(home);
    } else if (value.starts_with("$HOME/")) {
      // substr(5) keeps the slash after "$HOME", so it joins onto home directly.
      found = paths::normalize(std::string(home) + std::string(value.substr(5)));
    } else if (value.starts_with('/')) {
      found = paths::normalize(value);
    }
  }
  // Drops a trailing slash left by normalize, but a lone "/" stays as the root.
  if (found && found->size() > 1 && found->back() == '/') found->pop_back();
  return found;
}

// Returns nullopt when the name is not in the table, and an error Result when the name is known
// but cannot be resolved. For example, with XDG_RUNTIME_DIR unset, "runtime" gives "the runtime
// directory is not available: XDG_RUNTIME_DIR is not set to an absolute path".
std::optional<Result> resolve_directory(std::string_view name, const DirectorySystem& system) {
  for (const Entry& e : directories_of(system.style)) {
    if (e.name != name) continue;
    auto path = e.resolve(system);
    if (!path) return Result(std::unexpected(unavailable(name, path.error())));
    // A path that resolves but does not exist on disk is reported as unavailable instead of being
    // handed out.
    if (!system.is_directory(*path)) {
      return Result(std::unexpected(unavailable(name, *path + " does not exist")));
    }
    return path;
  }
  return std::nullopt;
}

// Sets only env, is_directory, read_file, identifier and resource_dir; known_folder and style keep
// the values a default DirectorySystem has.
DirectorySystem live_directory_system(std::string identifier,
                                      std::optional<std::string> resource_dir) {
  DirectorySystem system;
  system.env = [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  system.is_directory = [](const std::string& path) {
    std::error_code ec;
    // The error_code overload makes a file system failure count as "not a directory" instead of
    // throwing.
    return std::filesystem::is_directory(utf8_path(path), ec);
  };
  system.read_file = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    // bad() catches a read error part way through, so a partly read file is not returned as if it
    // were whole.
    if (in.bad()) return std::nullopt;
    return out.str();
  };
  system.identifier = std::move(identifier);
  system.resource_dir = std::move(resource_dir);
  return system;
}

// Tags the bytes as char8_t, so std::filesystem::path reads them as UTF-8 instead of in the
// platform's narrow encoding.
std::filesystem::path utf8_path(std::string_view text) {
  return std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size());
}

}  // namespace tavro::host
