#pragma once
// What the shell knows about itself before it reads the environment or the settings file. Every
// value here is compiled in; nothing is read from disk at run time and nothing changes while the
// program runs.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace tavro {

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  // Build input: the directory whose files became the packaged front-end.
  std::string frontend_dist;
  // Windows the host would create by itself. None: the setup hook creates the only one.
  std::vector<host::MainWindowSpec> windows;
  // The packaged front-end is served without a content security policy.
  std::optional<std::string> content_security_policy;
  // The host injects its page API into every page, the remote game page included.
  bool global_page_api = false;
  // Build input: the icon set, relative to assets/.
  std::array<std::string_view, 7> bundle_icons;
};

struct SemanticVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

const ShellConfig& shell_config();
const PackageInfo& package_info();

// The packaged front-end holds exactly one file, the placeholder page, under this key.
inline constexpr std::string_view kPlaceholderPageKey = "/index.html";
inline constexpr std::string_view kPlaceholderPageContentType = "text/html";

// The placeholder page's bytes (UTF-8 HTML), exactly as in assets/index.html.
std::span<const std::uint8_t> placeholder_page();

// The packaged front-end as the host serves it: the placeholder page at "/index.html" as text/html.
std::vector<host::EmbeddedFile> frontend_files();

// The placeholder page's background colour (its style sheet's `background`). The window and the
// web view show it until a page paints, so that a start never flashes white.
inline constexpr std::string_view kPlaceholderBackground = "#111";

// The shell's own pages for when the game cannot be shown, in the placeholder page's style and
// served by the host beside it (not part of the packaged front-end): "cannot reach the game" and
// "the game stopped", both text/html. What they show comes in their query (see recovery/).
inline constexpr std::string_view kUnreachablePageKey = "/unreachable.html";
inline constexpr std::string_view kStoppedPageKey = "/stopped.html";
std::vector<host::EmbeddedFile> shell_pages();

// The default window icon: 32 x 32 pixels, straight (not premultiplied) 8-bit RGBA, row by row from
// the top, the pixels of assets/icons/32x32.png.
inline constexpr std::uint32_t kWindowIconSize = 32;
host::WindowIcon window_icon();

// The game server's host name, fixed at build time (CMake cache variable TAVRO_GAME_HOST).
std::string_view game_server_host();

}  // namespace tavro
