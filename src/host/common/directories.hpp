#pragma once
// The well-known directories a page may ask for. On a POSIX system from the XDG base-directory
// rules and the user directories of xdg-user-dirs (`$XDG_CONFIG_HOME/user-dirs.dirs`); on Windows
// from the folders the system names (its known folders). A directory that cannot be named, or
// does not exist on this system, is a failure text: nothing is guessed.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/common/paths.hpp"

namespace tavro::host {

// The folders a Windows system names for the current user.
enum class WindowsFolder {
  profile,
  roaming_app_data,
  local_app_data,
  desktop,
  documents,
  downloads,
  pictures,
  music,
  videos,
  public_folder,
  templates,
  temp,
};

// What resolution looks at, so that tests can give it a made-up system.
struct DirectorySystem {
  std::function<std::optional<std::string>(std::string_view name)> env;
  std::function<bool(const std::string& path)> is_directory;
  // The whole file, or nullopt when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  std::string identifier;                   // the application's, for the app_* directories
  std::optional<std::string> resource_dir;  // the program's own folder
  // Which rules name the directories and shape the paths. Windows reads only `known_folder`,
  // `is_directory`, `identifier` and `resource_dir`.
  paths::PathStyle style = paths::PathStyle::posix;
  // Windows: the folder's absolute path (UTF-8), or nullopt when the system gives none.
  std::function<std::optional<std::string>(WindowsFolder)> known_folder;
};

// The process's real environment and file system, paths in UTF-8 (POSIX rules; a Windows
// backend sets the style and its known folders).
DirectorySystem live_directory_system(std::string identifier,
                                      std::optional<std::string> resource_dir);

// The names `resolve_directory` knows, in a stable order.
std::span<const std::string_view> directory_names();

// nullopt: `name` is not one of directory_names(). Otherwise the absolute path or the failure
// text ("the {name} directory ...").
std::optional<std::expected<std::string, std::string>> resolve_directory(
    std::string_view name, const DirectorySystem& system);

// The value of `key` (e.g. "XDG_DESKTOP_DIR") in a user-dirs.dirs text, with $HOME expanded;
// nullopt when absent or malformed. Lines are KEY="$HOME/..." or KEY="/...".
std::optional<std::string> user_dirs_entry(std::string_view text, std::string_view key,
                                           std::string_view home);

// UTF-8 text as a path: said so explicitly, or Windows would read it in the ANSI code page.
std::filesystem::path utf8_path(std::string_view text);

}  // namespace tavro::host
