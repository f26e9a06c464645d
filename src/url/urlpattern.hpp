#pragma once
// URLPattern: compile a pattern once, then test URLs against it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::url {

struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

class UrlPattern;  // defined by the URLPattern implementation

}  // namespace tavro::url
