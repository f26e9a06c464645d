/*
 * Tests the recovery decisions: when a failed load shows the unreachable page, how long to wait
 * before retrying, and what the unreachable and stopped page paths carry in their queries. They
 * also cover which context-menu entries stay and when developer tools are on. Page paths are read
 * back with a local query parser, so each test checks encoding and decoding together. The last
 * test checks that each member of the window rules bundle answers the same as the free function
 * beside it.
 */
#include "recovery/recovery.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config.hpp"

namespace tavro::recovery {
namespace {

using namespace std::chrono_literals;

// Reads a query the way the pages do (URLSearchParams): name=value pairs, %XX decoded.
std::map<std::string, std::string> read_query(std::string_view path_and_query) {
  std::map<std::string, std::string> out;
  const auto q = path_and_query.find('?');
  // With no '?' the map stays empty, so any at() in a test throws and fails it.
  if (q == std::string_view::npos) return out;
  std::string_view rest = path_and_query.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    // Pairs are split on '&' before decoding, so an encoded "%26" inside a value stays part of
    // that value.
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    // When a pair has no '=', eq is npos and eq + 1 wraps to 0, so the whole pair becomes both the
    // key and the value.
    const auto eq = pair.find('=');
    std::string value;
    const std::string_view raw = pair.substr(eq + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A '%' is decoded only when two characters follow it; for example "%2F" becomes '/'. A
      // shorter tail is copied as it is.
      if (raw[i] == '%' && i + 2 < raw.size()) {
        value += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        value += raw[i];
      }
    }
    // A repeated name keeps its last value.
    out[std::string(pair.substr(0, eq))] = value;
  }
  return out;
}

// The configured start address that each failing address is compared against.
constexpr std::string_view kStart = "https://tavro.fennickworks.com/steam";

struct PageCase {
  const char* label;
  LoadError kind;
  const char* failing;
  const char* committed;
  bool shows;
};

// The page shows only for network failures at the start address, which is matched despite letter
// case, an explicit 443 port or a fragment. It also shows when the failing address is the
// committed one and lies under the start address. Cancelled and not_network failures, other ports,
// http and an empty address never show it.
TEST(UnreachablePage, OnlyForTheStartAddressAndReloadsOfTheGame) {
  const PageCase cases[] = {
      {"start address, refused", LoadError::connection_refused,
       "https://tavro.fennickworks.com/steam", "", true},
      {"start address, name not found", LoadError::host_not_found,
       "https://tavro.fennickworks.com/steam", "", true},
      {"start address, bad certificate", LoadError::insecure,
       "https://tavro.fennickworks.com/steam", "", true},
      {"start address, timed out", LoadError::timed_out, "https://tavro.fennickworks.com/steam", "",
       true},
      {"start address in another spelling", LoadError::offline,
       "HTTPS://Tavro.Fennickworks.com:443/steam", "", true},
      {"start address with a fragment", LoadError::other_network,
       "https://tavro.fennickworks.com/steam#lobby", "", true},
      {"start address, load cancelled", LoadError::cancelled,
       "https://tavro.fennickworks.com/steam", "", false},
      {"start address, a download or policy stop", LoadError::not_network,
       "https://tavro.fennickworks.com/steam", "", false},
      {"reload of the game after a redirect", LoadError::connection_refused,
       "https://tavro.fennickworks.com/steam/lobby?x=1",
       "https://tavro.fennickworks.com/steam/lobby?x=1", true},
      {"in-game navigation on the game's origin", LoadError::connection_refused,
       "https://tavro.fennickworks.com/rules", "https://tavro.fennickworks.com/steam", false},
      {"in-game navigation to another site", LoadError::host_not_found,
       "https://wiki.example/tavro", "https://tavro.fennickworks.com/steam", false},
      {"reload of another site the player went to", LoadError::host_not_found,
       "https://wiki.example/tavro", "https://wiki.example/tavro", false},
      {"same path on another port", LoadError::connection_refused,
       "https://tavro.fennickworks.com:8443/steam", "", false},
      {"same host over http", LoadError::connection_refused, "http://tavro.fennickworks.com/steam",
       "", false},
      {"engine reported no address", LoadError::connection_refused, "", "", false},
  };
  for (const PageCase& c : cases) {
    // The third field, the engine's own text, plays no part in this decision.
    EXPECT_EQ(shows_unreachable_page(LoadFailure{c.kind, c.failing, "x"}, kStart, c.committed),
              c.shows)
        << c.label;
  }
}

// The two addresses differ only by a trailing slash, and they must still match.
TEST(UnreachablePage, StartAddressSerialisedDifferentlyStillMatches) {
  // The engine reports the serialised form; the environment may give the bare origin.
  EXPECT_TRUE(shows_unreachable_page(
      LoadFailure{LoadError::connection_refused, "http://127.0.0.1:3001/", ""},
      "http://127.0.0.1:3001", ""));
}

// The delay is 2s for 0 and 1 failures and then doubles with each failure: 3 gives 8s and 5 gives
// 32s. From 6 failures it is capped at 60s. The UINT_MAX case checks that a huge count still lands
// on the cap.
TEST(UnreachablePage, RetryDelayDoublesFromTwoSecondsUpToAMinute) {
  const std::vector<std::pair<unsigned, std::chrono::seconds>> cases = {
      {0, 2s},  {1, 2s},  {2, 4s},  {3, 8s},     {4, 16s},
      {5, 32s}, {6, 60s}, {7, 60s}, {1000, 60s}, {UINT_MAX, 60s}};
  for (const auto& [failures, delay] : cases) {
    EXPECT_EQ(retry_delay(failures), delay) << failures << " failures";
  }
}

TEST(UnreachablePage, PathCarriesReasonDetailAddressAndCountdown) {
  // The address brings its own query and fragment, and the detail has quotes and spaces, so the
  // path must encode them.
  const LoadFailure failure{
      LoadError::host_not_found, "https://tavro.fennickworks.com/steam?a=1&b=2#x",
      "Error resolving \"tavro.fennickworks.com\": Name or service not known"};
  const std::string path = unreachable_page_path(failure, 16s);
  ASSERT_TRUE(path.starts_with(std::string(kUnreachablePageKey) + "?")) << path;
  // No raw space, quote or '#' may be left in the path, or they would cut off or break the query.
  EXPECT_EQ(path.find_first_of(" \"#", 0), std::string::npos) << path;
  const auto query = read_query(path);
  EXPECT_EQ(query.at("reason"), plain_reason(LoadError::host_not_found));
  EXPECT_EQ(query.at("detail"), failure.engine_text);
  EXPECT_EQ(query.at("address"), failure.failing_uri);
  // The countdown travels as whole seconds.
  EXPECT_EQ(query.at("retry"), "16");
}

TEST(UnreachablePage, EachNetworkFailureHasItsOwnPlainReason) {
  // Only network kinds are listed. The distinctness check catches two kinds sharing a sentence.
  const LoadError kinds[] = {LoadError::host_not_found,  LoadError::connection_refused,
                             LoadError::timed_out,       LoadError::offline,
                             LoadError::connection_lost, LoadError::insecure,
                             LoadError::other_network};
  std::set<std::string_view> seen;
  for (const LoadError kind : kinds) {
    const std::string_view text = plain_reason(kind);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(text.ends_with('.')) << text;
    EXPECT_TRUE(seen.insert(text).second) << "shared reason: " << text;
  }
}

TEST(StoppedPage, ReasonAndReloadAddress) {
  const std::string path =
      stopped_page_path(StopReason::exceeded_memory, "http://127.0.0.1:3001/game?seat=2");
  ASSERT_TRUE(path.starts_with(std::string(kStoppedPageKey) + "?")) << path;
  const auto query = read_query(path);
  EXPECT_EQ(query.at("reason"), plain_reason(StopReason::exceeded_memory));
  EXPECT_EQ(query.at("address"), "http://127.0.0.1:3001/game?seat=2");
  EXPECT_NE(plain_reason(StopReason::crashed), plain_reason(StopReason::exceeded_memory));
}

TEST(StoppedPage, ReloadsByItselfOnlyAfterMoreThanAMinuteOfPlay) {
  EXPECT_FALSE(reloads_by_itself(0s));
  EXPECT_FALSE(reloads_by_itself(59s));
  // The threshold is strict: exactly a minute of play does not reload by itself, while one
  // millisecond more does.
  EXPECT_FALSE(reloads_by_itself(60s));
  EXPECT_TRUE(reloads_by_itself(60s + 1ms));
  EXPECT_TRUE(reloads_by_itself(3h));
}

struct MenuCase {
  MenuEntry entry;
  bool editable;
  bool selection;
  bool devtools;
  bool kept;
};

TEST(ContextMenu, KeepsEditingWhereThereIsTextAndInspectOnlyWithDeveloperTools) {
  // Editing needs an editable field or a selection. Spelling needs an editable field. Inspect
  // depends only on developer tools, and navigation and other entries are always dropped.
  const MenuCase cases[] = {
      // navigation: never
      {MenuEntry::navigation, false, false, false, false},
      {MenuEntry::navigation, true, true, true, false},
      // editing: in an editable field or over a selection
      {MenuEntry::editing, false, false, false, false},
      {MenuEntry::editing, false, false, true, false},
      {MenuEntry::editing, true, false, false, true},
      {MenuEntry::editing, false, true, false, true},
      // spelling: only where the text can be changed
      {MenuEntry::spelling, false, true, false, false},
      {MenuEntry::spelling, true, false, false, true},
      // inspect: with developer tools, anywhere
      {MenuEntry::inspect, false, false, false, false},
      {MenuEntry::inspect, true, true, false, false},
      {MenuEntry::inspect, false, false, true, true},
      // links, images, media: never
      {MenuEntry::other, false, false, false, false},
      {MenuEntry::other, true, true, true, false},
  };
  for (const MenuCase& c : cases) {
    EXPECT_EQ(keeps_menu_entry(c.entry, MenuSpot{c.editable, c.selection}, c.devtools), c.kept)
        << static_cast<int>(c.entry) << " editable=" << c.editable << " selection=" << c.selection
        << " devtools=" << c.devtools;
  }
}

TEST(ContextMenu, DeveloperToolsFromTheEnvironmentOnlyForOne) {
  EXPECT_TRUE(developer_tools_requested("1"));
  // Only the exact text "1" enables the tools. Padding, "true" and an unset variable (nullptr) do
  // not.
  for (const char* value : {"", "0", "true", "yes", "1 ", " 1", "11"}) {
    EXPECT_FALSE(developer_tools_requested(value)) << '"' << value << '"';
  }
  EXPECT_FALSE(developer_tools_requested(nullptr));
}

TEST(QueryValue, EncodesAllButUnreservedCharacters) {
  // Everything except letters, digits, '~', '.', '_' and '-' is encoded. A space becomes "%20"
  // rather than '+', and 'é' becomes its two UTF-8 bytes, "%C3%A9".
  EXPECT_EQ(encode_query_value("a b&c=d/é+%~._-"), "a%20b%26c%3Dd%2F%C3%A9%2B%25~._-");
  EXPECT_EQ(encode_query_value(""), "");
}

std::string_view text_of(const host::EmbeddedFile& file) {
  // The view borrows file's bytes, so file must outlive it.
  return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
}

TEST(ShellPages, ServedAsHtmlInThePlaceholdersColours) {
  const auto pages = shell_pages();
  // The order matters: the unreachable page is index 0, as UnreachablePageOffersRetryAndQuitOnly
  // relies on, and the stopped page is index 1.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].key, kUnreachablePageKey);
  EXPECT_EQ(pages[1].key, kStoppedPageKey);
  const std::string background = "background: " + std::string(kPlaceholderBackground) + ";";
  const auto placeholder = placeholder_page();
  const std::string_view placeholder_text(reinterpret_cast<const char*>(placeholder.data()),
                                          placeholder.size());
  EXPECT_NE(placeholder_text.find(background), std::string_view::npos);
  for (const auto& page : pages) {
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_NE(text_of(page).find(background), std::string_view::npos) << page.key;
    // Quit goes through the page API like any page's would.
    EXPECT_NE(text_of(page).find("invoke(\"quit_app\")"), std::string_view::npos) << page.key;
  }
}

TEST(ShellPages, UnreachablePageOffersRetryAndQuitOnly) {
  // Whatever the failure, a certificate error included: no way to go on insecurely.
  const std::string_view page = text_of(shell_pages()[0]);
  std::size_t buttons = 0;
  // Every "<button" in the page is counted, so adding any button anywhere breaks the count of two.
  for (auto at = page.find("<button"); at != std::string_view::npos;
       at = page.find("<button", at + 1)) {
    ++buttons;
  }
  EXPECT_EQ(buttons, 2u);
  EXPECT_NE(page.find(">Retry</button>"), std::string_view::npos);
  EXPECT_NE(page.find(">Quit</button>"), std::string_view::npos);
}

// The rules the host asks for are these decisions, with the shell's own pages.
TEST(WindowRules, TheHostAsksTheseDecisions) {
  // "1" turns developer tools on here just as developer_tools_requested does.
  const host::WindowRules rules = window_rules("1");
  EXPECT_TRUE(rules.developer_tools);
  EXPECT_FALSE(window_rules(nullptr).developer_tools);
  EXPECT_EQ(rules.background, kPlaceholderBackground);
  EXPECT_EQ(rules.unreachable_page_key, kUnreachablePageKey);
  ASSERT_EQ(rules.pages.size(), shell_pages().size());
  for (std::size_t i = 0; i < rules.pages.size(); ++i) {
    EXPECT_EQ(rules.pages[i].key, shell_pages()[i].key);
  }
  const LoadFailure failure{LoadError::connection_refused, "https://game.example/", "refused"};
  EXPECT_EQ(rules.shows_unreachable_page(failure, "https://game.example/", ""),
            shows_unreachable_page(failure, "https://game.example/", ""));
  // The rules take a failure count and must apply retry_delay themselves before building the path.
  for (unsigned failures : {1u, 2u, 9u}) {
    EXPECT_EQ(rules.unreachable_page(failure, failures),
              unreachable_page_path(failure, retry_delay(failures)));
  }
  // The reload threshold is kSettledRun, so a second past it reloads and a single second does not.
  EXPECT_EQ(rules.reloads_by_itself(kSettledRun + std::chrono::seconds(1)), true);
  EXPECT_EQ(rules.reloads_by_itself(std::chrono::seconds(1)), false);
  EXPECT_EQ(rules.stopped_page(StopReason::crashed, "https://game.example/"),
            stopped_page_path(StopReason::crashed, "https://game.example/"));
  EXPECT_EQ(rules.keeps_menu_entry(MenuEntry::inspect, MenuSpot{}, true),
            keeps_menu_entry(MenuEntry::inspect, MenuSpot{}, true));
  const MenuSpot in_text{.editable = true, .selection = false};
  EXPECT_EQ(rules.keeps_menu_entry(MenuEntry::editing, in_text, false),
            keeps_menu_entry(MenuEntry::editing, in_text, false));
}

}  // namespace
}  // namespace tavro::recovery
