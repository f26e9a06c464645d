#pragma once
// URLPattern: compile a pattern once, then test URLs against it.
//
// Follows the URLPattern standard: the constructor string syntax ("https://example.com/:id/*"),
// the per-component syntax of URLPatternInit, canonicalisation through the URL parser, and
// test/exec. Strings are UTF-8; a string that is not valid UTF-8 is refused (creation fails,
// matching reports no match).
//
// Custom regular-expression groups ("/:id(\\d+)") are limited to what the standard C++ regex
// engine (ECMAScript grammar) can express; see urlpattern_regex.hpp for the exact list. A
// pattern that uses something beyond it fails to compile with an error that
// is_unsupported_regexp_error() recognises.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavro::url {

struct UrlPatternInit {
  // Default initialisers let callers name only the components they set ({.pathname = "/x"}).
  std::optional<std::string> protocol{};
  std::optional<std::string> username{};
  std::optional<std::string> password{};
  std::optional<std::string> hostname{};
  std::optional<std::string> port{};
  std::optional<std::string> pathname{};
  std::optional<std::string> search{};
  std::optional<std::string> hash{};
  std::optional<std::string> base_url{};

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// What a pattern is built from or matched against: a URL string or separate components.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternComponentResult {
  std::string input;
  // Group name → value, in the pattern's group order; nullopt for a group that did not take
  // part in the match (JavaScript's undefined).
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

inline constexpr std::string_view kUnsupportedRegexpFeature =
    "regular expression feature not supported: ";

// True for a creation error caused by a regular-expression feature the C++ engine lacks (as
// opposed to a pattern that is invalid by the standard).
inline bool is_unsupported_regexp_error(std::string_view error) {
  return error.find(kUnsupportedRegexpFeature) != std::string_view::npos;
}

class UrlPattern {
 public:
  // From a constructor string, e.g. "https://example.com/*"; `base_url` resolves a relative one.
  static std::expected<UrlPattern, std::string> create(
      std::string_view input, std::optional<std::string_view> base_url = {},
      UrlPatternOptions options = {});
  // From separate component patterns; a missing component matches anything.
  static std::expected<UrlPattern, std::string> create(const UrlPatternInit& init,
                                                       UrlPatternOptions options = {});
  // The standard's "create" for either kind of input; a base URL next to an init is an error.
  static std::expected<UrlPattern, std::string> create_from(
      const UrlPatternInput& input, std::optional<std::string_view> base_url,
      UrlPatternOptions options);

  bool test(std::string_view input, std::optional<std::string_view> base_url = {}) const;
  bool test(const UrlPatternInit& input) const;

  // nullopt when the input does not match (or is not a valid URL).
  std::optional<UrlPatternResult> exec(std::string_view input,
                                       std::optional<std::string_view> base_url = {}) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The standard's "match": an error for an init given together with a base URL.
  std::expected<std::optional<UrlPatternResult>, std::string> match(
      const UrlPatternInput& input, std::optional<std::string_view> base_url) const;

  // The normalised component patterns.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

  bool has_regexp_groups() const;

  struct Impl;

 private:
  explicit UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;  // immutable once compiled; copies share it
};

}  // namespace tavro::url
