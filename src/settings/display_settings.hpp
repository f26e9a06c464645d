#pragma once
// The player's display choice (window mode and client-area size), its allowed values, and the
// text forms in which it is stored on disk and handed to the page.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tavro {

struct DisplaySettings {
  std::uint32_t width = 0;   // client-area width, logical pixels
  std::uint32_t height = 0;  // client-area height, logical pixels
  std::string mode;          // "windowed", "borderless" or "fullscreen"
  friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

// "windowed", 1280 x 800.
DisplaySettings default_display_settings();

// The only client-area sizes the shell accepts, as (width, height), in their fixed order.
std::span<const std::pair<std::uint32_t, std::uint32_t>> allowed_window_sizes();

// The record unchanged when its mode and size are allowed, otherwise the defaults as a whole
// (no clamping, no nearest size).
DisplaySettings normalize_display_settings(DisplaySettings settings);

// The file's content: two-space indented, members on their own lines, final LF.
std::string settings_written_form(const DisplaySettings& settings);

// The compact form the page receives: no whitespace, no final LF.
std::string settings_page_form(const DisplaySettings& settings);

// Reads a settings file's text by the accepted read forms; the record is returned as read, not
// normalised. Fails with a short description of the first problem found.
std::expected<DisplaySettings, std::string> parse_settings_text(std::string_view text);

}  // namespace tavro
