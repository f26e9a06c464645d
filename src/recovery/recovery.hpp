#pragma once
// What the window shows when the game cannot be shown: the decisions behind the shell's own
// "cannot reach the game" and "the game stopped" pages, and which context-menu entries a game
// window offers. Portable: a host classifies its engine's events into these terms and does what
// the answers say.

#include <chrono>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace tavro::recovery {

// The vocabulary a host classifies its engine's events into (host/window_rules.hpp).
using host::LoadError;
using host::LoadFailure;
using host::MenuEntry;
using host::MenuSpot;
using host::StopReason;

// ---- a main-frame load that failed ------------------------------------------------------------

// Whether the failure gets the "cannot reach the game" page. Only failures to reach a server
// qualify, and only for the start address, or for a reload of the page the window shows when that
// page is on the start address's origin; every other navigation's failure is the page's business.
// `committed_uri` is the address of the document the window showed last (not the shell's own).
bool shows_unreachable_page(const LoadFailure& failure, std::string_view start_address,
                            std::string_view committed_uri);

// The engine's reason in plain words.
std::string_view plain_reason(LoadError kind);

// The wait before the automatic retry after `failures` failed loads in a row (1 for the first):
// 2 s, doubling with every further failure, never more than 60 s.
std::chrono::seconds retry_delay(unsigned failures);

// Path and query of the "cannot reach the game" page for the host's own origin.
std::string unreachable_page_path(const LoadFailure& failure, std::chrono::seconds retry_in);

// ---- the web process ended --------------------------------------------------------------------

std::string_view plain_reason(StopReason reason);

// A game that had run for longer than this is reloaded once by itself after its page stops; one
// that stops again sooner shows the "the game stopped" page, so a page that kills its process at
// once cannot loop.
inline constexpr std::chrono::seconds kSettledRun{60};
bool reloads_by_itself(std::chrono::steady_clock::duration ran_for);

// Path and query of the "the game stopped" page; `address` is where Reload goes.
std::string stopped_page_path(StopReason reason, std::string_view address);

// ---- context menu -----------------------------------------------------------------------------

bool keeps_menu_entry(MenuEntry entry, MenuSpot spot, bool developer_tools);

// TAVRO_DEVTOOLS's value (null when unset): developer tools are offered from the start for "1".
bool developer_tools_requested(const char* value);

// ---- the rules as the host asks for them ------------------------------------------------------

// Every rule above with the shell's own pages, for the static context; `devtools_env` is
// TAVRO_DEVTOOLS's value.
host::WindowRules window_rules(const char* devtools_env);

// ---- helpers the pages share ------------------------------------------------------------------

// Percent-encodes everything but unreserved characters, for a query parameter's value.
std::string encode_query_value(std::string_view text);

}  // namespace tavro::recovery
