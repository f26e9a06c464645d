/*
 * Locates and uses the player's settings file and the reports folder: the file lives in an app
 * folder under the configuration base directory, the reports folder under the state base
 * directory. Loading never fails outward and falls back to the defaults, while saving creates the
 * folder, writes atomically and logs any failure before returning it. keep_settings_private
 * applies the private-permission helpers to the folder and file.
 */
#include "settings/settings_file.hpp"

#include "host/common/private_files.hpp"
#include "host/reports/log.hpp"
#include "settings/settings_io.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppDirectory = "com.fennickworks.tavro";
constexpr const char* kFileName = "settings.json";

}  // namespace

std::expected<fs::path, std::string> settings_file_path() {
  auto base = settings_io::config_base_dir();
  if (!base) return std::unexpected(base.error());
  return *base / kAppDirectory / kFileName;
}

std::expected<fs::path, std::string> make_reports_folder() {
  auto base = settings_io::state_base_dir();
  if (!base) return std::unexpected(base.error());
  const fs::path folder = *base / kAppDirectory;
  if (auto made = host::ensure_private_directory(folder); !made) {
    return std::unexpected(made.error());
  }
  return folder;
}

DisplaySettings load_display_settings() {
  const auto path = settings_file_path();
  // Any failure, from no path to unreadable or malformed text, gives the defaults without a log
  // line; a parsed record still passes normalisation, so a disallowed size or mode also gives the
  // defaults.
  if (!path) return default_display_settings();
  const auto text = settings_io::read_file(*path);
  if (!text) return default_display_settings();
  const auto parsed = parse_settings_text(*text);
  if (!parsed) return default_display_settings();
  return normalize_display_settings(*parsed);
}

Status save_display_settings(const DisplaySettings& settings) {
  const auto path = settings_file_path();
  Status saved = [&]() -> Status {
    if (!path) return std::unexpected(path.error());
    // The folder private from its creation; its failures are reported by the creation below.
    (void)host::ensure_private_directory(path->parent_path());
    if (auto dir = settings_io::make_directories(path->parent_path()); !dir) return dir;
    return settings_io::write_file_atomically(*path, settings_written_form(settings));
  }();
  if (!saved) {
    log::write(log::Level::error, "shell",
               "cannot save the settings" +
                   (path ? " to " + log::path_text(*path) : std::string()) + ": " + saved.error());
  }
  return saved;
}

void keep_settings_private() {
  const auto path = settings_file_path();
  if (!path) return;
  (void)host::ensure_private_directory(path->parent_path());
  (void)host::ensure_private_file(*path);
}

}  // namespace tavro
