/*
 * Holds the shell's compiled-in description of itself. Function-local statics provide the shell
 * and package settings, and byte arrays built from generated include files provide two shell
 * pages, the placeholder page and the window icon. The accessors wrap those arrays as spans and
 * host file or icon records, so every byte the host serves points into static storage.
 */
#include "config/config.hpp"

namespace tavro {
namespace {

// Generated at build time from the files in assets/ and window_icon_32x32.rgba (see
// CMakeLists.txt).
constexpr std::uint8_t kPlaceholderPage[] = {
#include "index_html.inc"
};

constexpr std::uint8_t kUnreachablePage[] = {
#include "unreachable_html.inc"
};

constexpr std::uint8_t kStoppedPage[] = {
#include "stopped_html.inc"
};

constexpr std::uint8_t kWindowIconRgba[] = {
#include "window_icon_32x32.inc"
};

// With std::size_t{} the product is computed in size_t: 32 * 32 * 4 = 4096 bytes, or the build
// stops here.
static_assert(sizeof(kWindowIconRgba) == std::size_t{kWindowIconSize} * kWindowIconSize * 4,
              "window_icon_32x32.rgba must hold 32 x 32 RGBA pixels; run scripts/make-icons");

}  // namespace

const ShellConfig& shell_config() {
  // Built once on the first call and kept for the whole run, so the returned reference never
  // dangles. The version string names the same release as package_info's {0, 5, 0}, but nothing
  // checks that the two agree.
  static const ShellConfig config{
      .product_name = "Tavro",
      .version = "0.5.0",
      .identifier = "com.fennickworks.tavro",
      .frontend_dist = "../src",
      .windows = {},
      .content_security_policy = std::nullopt,
      .global_page_api = true,
      .bundle_icons =
          {
              "icons/32x32.png",
              "icons/64x64.png",
              "icons/128x128.png",
              "icons/128x128@2x.png",
              "icons/icon.png",
              "icons/icon.icns",
              "icons/icon.ico",
          },
  };
  return config;
}

const PackageInfo& package_info() {
  static const PackageInfo info{
      .name = "Tavro",
      .version = {0, 5, 0},
      .authors = "fennickworks",
      .description = "Tavro desktop shell",
      .package_name = "tavro-desktop",
  };
  return info;
}

std::span<const std::uint8_t> placeholder_page() {
  // The array converts to a span over its full length; no terminator is added or expected.
  return kPlaceholderPage;
}

std::vector<host::EmbeddedFile> frontend_files() {
  // A single entry, whose bytes borrow the static array rather than copying it.
  return {host::EmbeddedFile{
      .key = kPlaceholderPageKey,
      .content_type = kPlaceholderPageContentType,
      .bytes = placeholder_page(),
  }};
}

std::vector<host::EmbeddedFile> shell_pages() {
  // Both pages reuse the placeholder's "text/html" content type.
  return {
      host::EmbeddedFile{.key = kUnreachablePageKey,
                         .content_type = kPlaceholderPageContentType,
                         .bytes = kUnreachablePage},
      host::EmbeddedFile{.key = kStoppedPageKey,
                         .content_type = kPlaceholderPageContentType,
                         .bytes = kStoppedPage},
  };
}

host::WindowIcon window_icon() {
  // The rgba span borrows the static array; the static_assert above guarantees width * height * 4
  // bytes.
  return host::WindowIcon{
      .width = kWindowIconSize,
      .height = kWindowIconSize,
      .rgba = kWindowIconRgba,
  };
}

std::string_view game_server_host() {
  // Returns a view of the value the build defines as TAVRO_GAME_HOST; nothing at run time changes
  // it.
  return TAVRO_GAME_HOST;
}

}  // namespace tavro
