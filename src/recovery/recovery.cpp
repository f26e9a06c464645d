/*
 * Answers the host's classified engine events: whether a failed load gets the "cannot reach the
 * game" page, with its path, query and growing retry delay, whether a stopped page reloads by
 * itself, and which context-menu entries remain. Reason texts come from two constant tables
 * searched by enum value. Queries are built by query(), which percent-encodes each value.
 * window_rules bundles these functions with the shell's page data into one host::WindowRules.
 */
#include "recovery/recovery.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "config/config.hpp"
#include "url/url.hpp"

namespace tavro::recovery {
namespace {

using namespace std::chrono_literals;

// Each table holds one row per enumerator; plain_reason searches it with ranges::find on the enum
// member, so row order does not matter.
struct LoadErrorText {
  LoadError kind;
  std::string_view text;
};

// One line each, the words a player can act on. An insecure connection offers no way around it.
constexpr std::array kLoadErrorTexts{
    LoadErrorText{LoadError::host_not_found,
                  "The game server's address could not be found. Check that this computer is "
                  "connected to the internet."},
    LoadErrorText{LoadError::connection_refused,
                  "The game server did not accept the connection. It may be down for a moment."},
    LoadErrorText{LoadError::timed_out, "The game server took too long to answer."},
    LoadErrorText{LoadError::offline, "This computer is not connected to the network."},
    LoadErrorText{LoadError::connection_lost, "The connection to the game server broke off."},
    LoadErrorText{LoadError::insecure,
                  "The connection to the game server is not secure: its certificate could not "
                  "be verified."},
    LoadErrorText{LoadError::other_network, "The game server could not be reached."},
    LoadErrorText{LoadError::cancelled, "The game server could not be reached."},
    LoadErrorText{LoadError::not_network, "The game server could not be reached."},
};

struct StopText {
  StopReason reason;
  std::string_view text;
};

constexpr std::array kStopTexts{
    StopText{StopReason::crashed, "The game's page crashed."},
    StopText{StopReason::exceeded_memory,
             "The game's page used more memory than this computer allows and was closed."},
};

constexpr auto kFirstRetry = 2s;
constexpr auto kLongestRetry = 60s;

bool is_network_failure(LoadError kind) {
  return kind != LoadError::cancelled && kind != LoadError::not_network;
}

std::optional<url::Url> parse(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool same_document(const url::Url& a, const url::Url& b) {
  return a.href(true) == b.href(true);
}

// Builds "?name=value&name=value" in the given order; only values are percent-encoded, names go in
// as written, and an empty list gives an empty string. Example: {{"retry", "4"}} gives "?retry=4".
std::string query(std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
  std::string out;
  for (const auto& [name, value] : params) {
    out += out.empty() ? '?' : '&';
    out += name;
    out += '=';
    out += encode_query_value(value);
  }
  return out;
}

}  // namespace

bool shows_unreachable_page(const LoadFailure& failure, std::string_view start_address,
                            std::string_view committed_uri) {
  if (!is_network_failure(failure.kind)) return false;
  const auto failing = parse(failure.failing_uri);
  const auto start = parse(start_address);
  if (!failing || !start) return false;
  if (same_document(*failing, *start)) return true;
  // A reload: the window's own document again, on the game's origin.
  const auto committed = parse(committed_uri);
  // The origin text "null" is ruled out because two opaque origins both read "null" and would
  // otherwise match each other.
  return committed && same_document(*failing, *committed) && failing->origin() == start->origin() &&
         failing->origin() != "null";
}

std::string_view plain_reason(LoadError kind) {
  const auto* it = std::ranges::find(kLoadErrorTexts, kind, &LoadErrorText::kind);
  // Every enumerator has a row, so the fallback to the first row only serves values outside the
  // enumeration.
  return it != kLoadErrorTexts.end() ? it->text : kLoadErrorTexts.front().text;
}

std::chrono::seconds retry_delay(unsigned failures) {
  auto delay = kFirstRetry;
  // Doubling stops once the delay reaches the cap; failures 0 and 1 both give 2 s. Example for 6:
  // 2, 4, 8, 16, 32, 64 s after five doublings, clamped to 60 s.
  for (unsigned i = 1; i < failures && delay < kLongestRetry; ++i) delay *= 2;
  return std::min(delay, std::chrono::seconds(kLongestRetry));
}

std::string unreachable_page_path(const LoadFailure& failure, std::chrono::seconds retry_in) {
  // retry is sent as whole seconds, e.g. 8 for a third failure; reason, detail and address are
  // each percent-encoded.
  const std::string seconds = std::to_string(retry_in.count());
  return std::string(kUnreachablePageKey) + query({{"reason", plain_reason(failure.kind)},
                                                   {"detail", failure.engine_text},
                                                   {"address", failure.failing_uri},
                                                   {"retry", seconds}});
}

std::string_view plain_reason(StopReason reason) {
  const auto* it = std::ranges::find(kStopTexts, reason, &StopText::reason);
  return it != kStopTexts.end() ? it->text : kStopTexts.front().text;
}

bool reloads_by_itself(std::chrono::steady_clock::duration ran_for) {
  // Strictly longer: a run of exactly 60 s shows the stopped page instead.
  return ran_for > kSettledRun;
}

std::string stopped_page_path(StopReason reason, std::string_view address) {
  return std::string(kStoppedPageKey) +
         query({{"reason", plain_reason(reason)}, {"address", address}});
}

bool keeps_menu_entry(MenuEntry entry, MenuSpot spot, bool developer_tools) {
  switch (entry) {
    case MenuEntry::editing:
      return spot.editable || spot.selection;
    case MenuEntry::spelling:
      return spot.editable;
    case MenuEntry::inspect:
      return developer_tools;
    case MenuEntry::separator:
      return true;  // tidied up once the entries around it are known
    case MenuEntry::navigation:
    case MenuEntry::other:
      return false;
  }
  return false;
}

bool developer_tools_requested(const char* value) {
  // Only the exact text "1" counts; "true", "01" or an unset variable give false.
  return value != nullptr && std::string_view(value) == "1";
}

std::string encode_query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // The unreserved set of RFC 3986; every other byte, non-ASCII bytes included, becomes %XX with
    // upper-case hex.
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      // High nibble then low nibble: '/' (0x2F) becomes "%2F", a space "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

host::WindowRules window_rules(const char* devtools_env) {
  host::WindowRules rules;
  rules.pages = shell_pages();
  rules.unreachable_page_key = std::string(kUnreachablePageKey);
  rules.background = std::string(kPlaceholderBackground);
  rules.shows_unreachable_page = shows_unreachable_page;
  // The host passes its count of failed loads in a row; the lambda turns it into a delay that
  // travels in the page's retry parameter.
  rules.unreachable_page = [](const LoadFailure& failure, unsigned failures) {
    return unreachable_page_path(failure, retry_delay(failures));
  };
  rules.reloads_by_itself = reloads_by_itself;
  rules.stopped_page = stopped_page_path;
  rules.keeps_menu_entry = keeps_menu_entry;
  rules.developer_tools = developer_tools_requested(devtools_env);
  return rules;
}

}  // namespace tavro::recovery
