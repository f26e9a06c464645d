// Reading an environment variable on POSIX systems: the value is bytes, "valid Unicode" means
// valid UTF-8.

#include <cstdlib>
#include <string>

#include "shell/command_line.hpp"
#include "shell/start_address.hpp"
#include "url/utf8.hpp"

namespace tavro {

EnvReading read_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return {EnvReading::Kind::absent, {}};
  std::string text(value);
  if (!url::is_valid_utf8(text)) return {EnvReading::Kind::not_unicode, {}};
  return {EnvReading::Kind::text, std::move(text)};
}

void attach_console_output() {}

}  // namespace tavro
