/*
 * Works out the main window's start address and the user agent. The address is TAVRO_DESKTOP_URL
 * when that variable holds text, and otherwise the default address on the game server. Either way
 * it is parsed by url::parse and returned in its serialized form. An unparsable text is logged,
 * printed and ends the process.
 */
#include "shell/start_address.hpp"

#include <cstdio>
#include <cstdlib>

#include "config/config.hpp"
#include "host/reports/crash.hpp"
#include "host/reports/log.hpp"
#include "url/url.hpp"

namespace tavro {

std::string default_start_address() {
  return "https://" + std::string(game_server_host()) + "/steam";
}

std::expected<std::string, std::string> start_address_for(const EnvReading& reading) {
  // Both an absent variable and a non-Unicode one fall back to the default address; only
  // Kind::text is used.
  const std::string text =
      reading.kind == EnvReading::Kind::text ? reading.text : default_start_address();
  auto parsed = url::parse(text);
  if (!parsed) {
    return std::unexpected("TAVRO_DESKTOP_URL is not a valid URL (" + text +
                           "): " + parsed.error());
  }
  return parsed->href();
}

std::string resolve_start_address() {
  auto address = start_address_for(read_env("TAVRO_DESKTOP_URL"));
  if (!address) {
    // A fatal start-up failure, not a crash: one line, and no crash report.
    log::write(log::Level::error, "shell", address.error());
    std::fprintf(stderr, "%s\n", address.error().c_str());
    crash::abort_on_purpose();
  }
  return std::move(*address);
}

std::string shell_user_agent() {
#if defined(_WIN32)
  constexpr const char* os = "windows";
#elif defined(__APPLE__)
  constexpr const char* os = "macos";
#else
  constexpr const char* os = "linux";
#endif
  // The version in the user agent is a fixed text; only the OS name depends on the build target.
  return std::string("TavroDesktop/0.1 (") + os + ")";
}

}  // namespace tavro
