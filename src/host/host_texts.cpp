/*
 * Builds the two fixed texts a page receives when a call fails: an argument error naming key,
 * command and detail, and an access refusal.
 */
#include <string>

#include "host/host.hpp"

namespace tavro::host {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(detail);
}

std::string access_refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace tavro::host
