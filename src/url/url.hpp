#pragma once
// The URL Standard's URL record, basic URL parser and serializer.
// Input is UTF-8 (callers make sure it is valid); failures carry a short description for people.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::url {

// Parser states, for the state-override entry point that URLPattern's canonicalisation needs.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized host; nullopt = null host
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;  // segments; an opaque path is held as the single element
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool has_credentials() const;

  // The URL API's getters, as the standard serializes them.
  std::string href(bool exclude_fragment = false) const;
  std::string origin() const;
  std::string protocol() const;       // with ":"
  std::string host_and_port() const;  // the API's "host"
  std::string hostname() const;
  std::string port_string() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?..."
  std::string hash() const;    // "" or "#..."

  friend bool operator==(const Url&, const Url&) = default;
};

// The basic URL parser with no state override. `base` may be null.
std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);

// The basic URL parser with a state override, modifying `url` in place (as the URL API's
// setters and URLPattern's canonicalisation use it). A "return failure" of the algorithm is an
// unexpected; an early "return" is success.
std::expected<void, std::string> parse_with_override(std::string_view input, Url& url,
                                                     State state_override);

// The host parser; the result is the serialized host.
std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque);

// "domain to ASCII" with the URL Standard's parameters.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict);

// Special scheme's default port, if any.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace tavro::url
