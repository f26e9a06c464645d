#pragma once
// What the settings file needs from the platform: where per-user configuration lives, and file I/O.
// One implementation per platform is linked in (settings_io_posix.cpp, settings_io_win32.cpp).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/display_window.hpp"

namespace tavro::settings_io {

// The per-user configuration base directory (the application's folder goes below it);
// "unknown path" when the platform names none.
std::expected<std::filesystem::path, std::string> config_base_dir();

// The per-user base directory for what a program keeps of its own runs (logs, crash reports):
// $XDG_STATE_HOME or ~/.local/state; the local application-data folder on Windows.
std::expected<std::filesystem::path, std::string> state_base_dir();

// Far beyond any real settings file (84 bytes) and small enough to read at once on the window's
// thread; a larger file is treated as malformed rather than read (the defaults stand in for it,
// and it is left as it is until the page saves new settings).
inline constexpr std::uint64_t kMaxSettingsFileBytes = std::uint64_t{1} << 20;

// The whole content of a regular file of at most kMaxSettingsFileBytes; nullopt for anything else
// (missing, a directory, a device, a FIFO, too large, a read error). Never blocks on a special
// file.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Creates `dir` and every missing parent; an existing directory is no error.
// Failures read "{message} (os error {code})".
Status make_directories(const std::filesystem::path& dir);

// Replaces the file's content whole: a crash mid-write leaves the old content or the new, never a
// short file. Refuses what an ordinary open for writing would refuse (a directory, no write
// permission) with "{message} (os error {code})", or "failed to write whole buffer".
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tavro::settings_io
