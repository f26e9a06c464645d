/*
 * Decides whether a page may call a named command, from its origin and window and webview labels.
 * build puts together the permissions (three fixed command grants, then one default grant per host
 * group), compiles three remote URL patterns, and expands each allowed command into one local rule
 * plus one rule per pattern, all for window "main", indexed by command name. check reads only that
 * command's rules, refuses art-scheme pages outright, tests each pattern at most once, and admits
 * on the first rule whose context and label both match. resolved_access_table builds the shared
 * table once and aborts the process if building fails.
 */
#include "commands/access.hpp"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "asset_scheme/asset_scheme.hpp"
#include "config/config.hpp"
#include "host/common/operations.hpp"
#include "host/common/routing.hpp"
#include "url/urlpattern.hpp"

namespace tavro {

// pattern_texts and patterns share indices, and AccessRule::remote_pattern indexes both.
struct AccessTable::Impl {
  std::vector<Permission> permissions;
  std::vector<std::string> pattern_texts;
  std::vector<url::UrlPattern> patterns;
  std::vector<AccessRule> rules;
  // command name -> indices into `rules`, so a decision looks at its own rules only
  std::unordered_map<std::string, std::vector<std::size_t>> by_command;
};

namespace {

// An address of the art scheme, in either form (the https form as the engine that serves it
// itself would report it).
bool from_art(std::string_view address) {
  static const std::string kArt[] = {std::string(kAssetSchemeName)};
  return host::is_shell_address(address, kArt, host::HttpsForm::served);
}

// A host group with no default_set operation still yields a "<group>:default" permission, with an
// empty allows list.
std::vector<Permission> grant_permissions() {
  std::vector<Permission> permissions = {
      {"allow-load-settings", {"load_settings"}},
      {"allow-save-settings", {"save_settings"}},
      {"allow-quit-app", {"quit_app"}},
  };
  for (std::string_view group : host::host_groups()) {
    Permission p{std::string(group) + ":default", {}};
    for (const host::HostOperation& op : host::host_operations()) {
      if (op.group == group && op.default_set) p.allows.emplace_back(op.name);
    }
    permissions.push_back(std::move(p));
  }
  return permissions;
}

}  // namespace

// Example: "ma*n" against "main": 'm' and 'a' match, the star records p=2 and mark=2, 'n' fails
// against 'i', so the star takes one more byte (p=3, s=3) and 'n' matches, ending with p at the
// pattern's end. An empty pattern matches only an empty label.
bool label_glob_matches(std::string_view pattern, std::string_view label) {
  // Iterative matcher with single-star backtracking: linear in practice, never recursive.
  std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
  while (s < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[s])) {
      ++p;
      ++s;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = s;
    } else if (star != std::string_view::npos) {
      // A mismatch after a star backtracks: the star absorbs one more label byte and matching
      // resumes just after it.
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

AccessTable::AccessTable(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AccessTable::AccessTable(AccessTable&&) noexcept = default;
AccessTable& AccessTable::operator=(AccessTable&&) noexcept = default;
AccessTable::~AccessTable() = default;

std::expected<AccessTable, std::string> AccessTable::build(std::string_view game_host) {
  auto impl = std::make_unique<Impl>();
  impl->permissions = grant_permissions();
  // This order fixes the pattern indices: the game server's https origin is index 0, the two local
  // development origins follow.
  impl->pattern_texts = {
      "https://" + std::string(game_host) + "/*",
      "http://localhost:3001/*",
      "http://127.0.0.1:3001/*",
  };
  for (const std::string& text : impl->pattern_texts) {
    auto compiled = url::UrlPattern::create(text);
    // One pattern that fails to compile fails the whole build, with the offending text in the
    // error.
    if (!compiled)
      return std::unexpected("invalid access pattern " + text + ": " + compiled.error());
    impl->patterns.push_back(std::move(*compiled));
  }

  const std::vector<std::string> windows = {"main"};
  for (const Permission& permission : impl->permissions) {
    for (const std::string& command : permission.allows) {
      // With three patterns, each allowed command gets four consecutive rules: the local one, then
      // remote rules for patterns 0, 1 and 2.
      auto& indices = impl->by_command[command];
      indices.push_back(impl->rules.size());
      // remote_pattern is ignored for a local rule; with no webview patterns, only the window
      // label can admit.
      impl->rules.push_back(AccessRule{command, true, 0, windows, {}});
      for (std::size_t i = 0; i < impl->patterns.size(); ++i) {
        indices.push_back(impl->rules.size());
        impl->rules.push_back(AccessRule{command, false, i, windows, {}});
      }
    }
  }
  return AccessTable(std::move(impl));
}

std::expected<void, std::string> AccessTable::check(std::string_view command,
                                                    const host::PageOrigin& origin,
                                                    std::string_view window_label,
                                                    std::string_view webview_label) const {
  auto refuse = [&] { return std::unexpected(host::access_refusal_text(command)); };
  auto found = impl_->by_command.find(std::string(command));
  if (found == impl_->by_command.end()) return refuse();

  const bool local = origin.kind == host::PageOrigin::Kind::local;
  // Art may be a document with scripts (an SVG): it never speaks with the shell's rights,
  // whatever a pattern admits.
  if (!local && from_art(origin.url)) return refuse();
  // Each pattern is tested at most once per call, however many rules name it.
  std::vector<signed char> pattern_result(impl_->patterns.size(), -1);
  for (std::size_t index : found->second) {
    const AccessRule& rule = impl_->rules[index];
    bool context = false;
    // A local rule fits only local origins; a remote rule fits only non-local origins that pass
    // its pattern.
    if (rule.local) {
      context = local;
    } else if (!local) {
      signed char& r = pattern_result[rule.remote_pattern];
      if (r < 0) r = impl_->patterns[rule.remote_pattern].test(origin.url) ? 1 : 0;
      context = r == 1;
    }
    if (!context) continue;
    // Either a window or a webview label match admits; the first hit returns at once.
    for (const std::string& p : rule.window_patterns) {
      if (label_glob_matches(p, window_label)) return {};
    }
    for (const std::string& p : rule.webview_patterns) {
      if (label_glob_matches(p, webview_label)) return {};
    }
  }
  return refuse();
}

std::span<const Permission> AccessTable::permissions() const {
  return impl_->permissions;
}
std::span<const AccessRule> AccessTable::rules() const {
  return impl_->rules;
}
std::span<const std::string> AccessTable::remote_patterns() const {
  return impl_->pattern_texts;
}

std::vector<std::string> AccessTable::admitted_commands() const {
  std::vector<std::string> commands;
  for (const Permission& p : impl_->permissions) {
    commands.insert(commands.end(), p.allows.begin(), p.allows.end());
  }
  return commands;
}

const AccessTable& resolved_access_table() {
  // A function-local static: built on first call, once, even with concurrent callers; on failure
  // the error goes to stderr and the process aborts, so callers always get a built table.
  static const AccessTable table = [] {
    auto built = AccessTable::build(game_server_host());
    if (!built) {
      std::fprintf(stderr, "%s\n", built.error().c_str());
      std::abort();
    }
    return std::move(*built);
  }();
  return table;
}

std::expected<void, std::string> check_page_access(std::string_view command,
                                                   const host::PageOrigin& origin,
                                                   std::string_view window_label,
                                                   std::string_view webview_label) {
  return resolved_access_table().check(command, origin, window_label, webview_label);
}

}  // namespace tavro
