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

std::string unavailable(std::string_view name, std::string_view why) {
  return "the " + std::string(name) + " directory is not available: " + std::string(why);
}

// Normalised, without a trailing slash.
std::string clean(std::string_view path) {
  std::string out = paths::normalize(path);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// An environment variable that holds an absolute path; the XDG rules ignore relative values.
std::optional<std::string> absolute_env(const DirectorySystem& system, std::string_view var) {
  auto value = system.env(var);
  if (!value || !paths::is_absolute(*value)) return std::nullopt;
  return clean(*value);
}

Result home(const DirectorySystem& system) {
  if (auto h = absolute_env(system, "HOME")) return *h;
  return std::unexpected(std::string("HOME is not set to an absolute path"));
}

// An XDG base directory: the variable when it is absolute, else the fallback under home.
Result base(const DirectorySystem& system, std::string_view var, std::string_view fallback) {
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

Result runtime(const DirectorySystem& s) {
  if (auto v = absolute_env(s, "XDG_RUNTIME_DIR")) return *v;
  return std::unexpected(std::string("XDG_RUNTIME_DIR is not set to an absolute path"));
}

Result temp(const DirectorySystem& s) {
  if (auto v = absolute_env(s, "TMPDIR")) return *v;
  return std::string("/tmp");
}

Result resources(const DirectorySystem& s) {
  if (s.resource_dir) return clean(*s.resource_dir);
  return std::unexpected(std::string("the program's folder is unknown"));
}

template <Result (*Base)(const DirectorySystem&)>
Result app(const DirectorySystem& s) {
  auto b = Base(s);
  if (!b) return b;
  return *b + "/" + s.identifier;
}

template <const char* Key>
Result user_dir(const DirectorySystem& s) {
  auto h = home(s);
  if (!h) return h;
  auto c = config(s);
  if (!c) return c;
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

struct Entry {
  std::string_view name;
  Result (*resolve)(const DirectorySystem&);
};

constexpr auto kDirectories = std::to_array<Entry>({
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

constexpr auto kNames = [] {
  std::array<std::string_view, kDirectories.size()> names{};
  for (std::size_t i = 0; i < kDirectories.size(); ++i) names[i] = kDirectories[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> directory_names() {
  return kNames;
}

std::optional<std::string> user_dirs_entry(std::string_view text, std::string_view key,
                                           std::string_view home) {
  std::optional<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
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
      found = paths::normalize(std::string(home) + std::string(value.substr(5)));
    } else if (value.starts_with('/')) {
      found = paths::normalize(value);
    }
  }
  if (found && found->size() > 1 && found->back() == '/') found->pop_back();
  return found;
}

std::optional<Result> resolve_directory(std::string_view name, const DirectorySystem& system) {
  for (const Entry& e : kDirectories) {
    if (e.name != name) continue;
    auto path = e.resolve(system);
    if (!path) return Result(std::unexpected(unavailable(name, path.error())));
    if (!system.is_directory(*path)) {
      return Result(std::unexpected(unavailable(name, *path + " does not exist")));
    }
    return path;
  }
  return std::nullopt;
}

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
    return std::filesystem::is_directory(path, ec);
  };
  system.read_file = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
  };
  system.identifier = std::move(identifier);
  system.resource_dir = std::move(resource_dir);
  return system;
}

}  // namespace tavro::host
