#pragma once
// Where a request for https://<scheme>.localhost/… really goes: <scheme>://localhost/…, for the
// shell's own schemes only. Shared by the web process extension and its tests.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavro::host::gtk {

// The rewritten address, or nullopt when `uri` is not the https form of one of `schemes`
// (another host, a subdomain, a port, user information: all left alone).
inline std::optional<std::string> https_form_target(std::string_view uri,
                                                    std::span<const std::string> schemes) {
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kLocalhost = ".localhost";
  if (!uri.starts_with(kHttps)) return std::nullopt;
  const std::string_view authority_and_rest = uri.substr(kHttps.size());
  for (const std::string& scheme : schemes) {
    std::string_view rest = authority_and_rest;
    if (!rest.starts_with(scheme)) continue;
    rest.remove_prefix(scheme.size());
    if (!rest.starts_with(kLocalhost)) continue;
    rest.remove_prefix(kLocalhost.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
      continue;
    }
    std::string out = scheme + "://localhost";
    if (rest.empty() || rest.front() != '/') out += '/';
    out += rest;
    return out;
  }
  return std::nullopt;
}

}  // namespace tavro::host::gtk
