#pragma once
// The start address of the main window and the user agent: pure functions of their inputs.

#include <expected>
#include <string>

namespace tavro {

// What reading an environment variable gave.
struct EnvReading {
  enum class Kind { absent, not_unicode, text };
  Kind kind = Kind::absent;
  std::string text;  // only for Kind::text, exactly as read
};

EnvReading read_env(const char* name);

// "https://" + the game server's host + "/steam".
std::string default_start_address();

// The parsed start address (its serialization), or the fatal message for an unparsable text.
std::expected<std::string, std::string> start_address_for(const EnvReading& reading);

// Reads TAVRO_DESKTOP_URL; an unparsable value is fatal (one line on stderr, abort).
std::string resolve_start_address();

// "TavroDesktop/0.1 (" + the OS's lowercase name + ")".
std::string shell_user_agent();

}  // namespace tavro
