#pragma once
// Matching one URLPattern component.
//
// A component without custom regular-expression groups (only fixed text, ":name" and "*"
// groups) runs on a small built-in matcher: a Pike VM over code points that gives the same
// captures as the ECMAScript regular expression URLPattern generates, in time linear in the
// input and with no recursion on the input's length.
//
// A component with custom groups ("(\\d+)") runs on std::regex (ECMAScript grammar). The group's
// source is JavaScript syntax with the "v" flag; it is checked against that grammar and rewritten
// into what std::regex understands:
//   - named groups "(?<x>...)" become plain capturing groups (same numbering);
//   - classes, including nested classes and the "--" / "&&" set operations, are computed as sets;
//   - escapes are emitted as \xHH.
// Not supported (creation fails with an error containing kUnsupportedRegexp): lookbehind,
// back-references (\1, \k<x>), Unicode property escapes (\p{...}), class strings (\q{...}),
// inline modifiers ((?i:...)), \u escapes beyond ASCII inside classes.
// The component strings that get matched are canonical URL components, which are ASCII, so
// std::regex working on bytes matches what a code-point engine would.
// On libstdc++ the regex runs in its polynomial (breadth-first) mode, whose recursion depth does
// not grow with the input; that mode is why back-references are refused.
// std::regex does not apply ECMAScript's rule that an iteration of a quantified group may not
// match the empty string. For a custom group with the "?" modifier and no prefix/suffix, an empty
// capture is therefore reported as undefined, as JavaScript reports it; inside a custom group's
// own source ("((?:a*)*b)") the rule is not emulated, which only matters for exotic patterns.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/urlpattern.hpp"
#include "url/urlpattern_parse.hpp"

namespace tavro::url::pattern_detail {

inline constexpr std::string_view kUnsupportedRegexp = kUnsupportedRegexpFeature;

// Checks a custom group's source (JavaScript, "v" flag) and rewrites it for std::regex.
// `ignore_case` folds ASCII letters in classes.
std::expected<std::string, std::string> translate_js_regexp(std::string_view source,
                                                            bool ignore_case);

class ComponentMatcher {
 public:
  static std::expected<ComponentMatcher, std::string> compile(const std::vector<Part>& parts,
                                                              const Options& options);

  // nullopt when the input does not match; otherwise the values of the capturing groups in
  // order (nullopt for a group that took no part in the match).
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;

  bool uses_std_regex() const { return regex_ != nullptr; }

  struct Program;
  struct Regex;

 private:
  std::shared_ptr<const Program> program_;
  std::shared_ptr<const Regex> regex_;
  std::size_t group_count_ = 0;
  std::vector<bool> empty_is_undefined_;  // per group, for the std::regex path
};

}  // namespace tavro::url::pattern_detail
