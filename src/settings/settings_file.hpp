#pragma once
// The settings file, settings.json in the per-user configuration directory.

#include <expected>
#include <filesystem>
#include <string>

#include "host/display_window.hpp"
#include "settings/display_settings.hpp"

namespace tavro {

// $XDG_CONFIG_HOME (when absolute), else $HOME/.config (when HOME is absolute), then
// com.fennickworks.tavro/settings.json. Worked out afresh on every call; "unknown path" when
// neither variable gives an absolute base.
std::expected<std::filesystem::path, std::string> settings_file_path();

// The folder of the program's log and crash reports: $XDG_STATE_HOME (when absolute), else
// $HOME/.local/state, then com.fennickworks.tavro/; on Windows the local application-data folder's
// com.fennickworks.tavro\. Made (readable by the player alone) when missing.
std::expected<std::filesystem::path, std::string> make_reports_folder();

// The stored settings, normalised; the defaults whenever the file is missing, unreadable or
// malformed. Never fails and never writes.
DisplaySettings load_display_settings();

// Writes the record as given (callers pass normalised records). The new content replaces the old
// one whole: it is written to a temporary file beside settings.json, flushed to disk and renamed
// over it, so a crash mid-write never leaves a short file. A failure is also written to the log
// (the file's path and the failure, never the settings). Failures read
// "{message} (os error {code})", or "unknown path", or "failed to write whole buffer".
Status save_display_settings(const DisplaySettings& settings);

// The settings folder and file are the player's alone: makes the folder (creating it when absent)
// mode 0700 and an existing settings.json 0600, repairing wider modes left by older versions.
// Best effort: what cannot be changed stays as it is, and nothing else is written.
void keep_settings_private();

}  // namespace tavro
