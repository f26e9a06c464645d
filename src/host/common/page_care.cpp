/*
 * Keeps what a game window last showed and, through the application's WindowRules callbacks, picks
 * the address to load when the game cannot be shown. The backend reports each main-frame commit,
 * failed load, process end and network return, and loads any address it gets back. The shell's own
 * pages never overwrite the remembered game address, its commit time or the failure count, so
 * these outlast the error pages. Every decision is written to the log under "shell".
 */
#include "host/common/page_care.hpp"

#include <string>
#include <utility>

#include "host/common/page_log.hpp"
#include "host/reports/log.hpp"

namespace tavro::host {
namespace {

// The final return covers a value outside the listed enumerators.
std::string_view load_error_name(LoadError kind) {
  switch (kind) {
    case LoadError::host_not_found:
      return "host not found";
    case LoadError::connection_refused:
      return "connection refused";
    case LoadError::timed_out:
      return "timed out";
    case LoadError::offline:
      return "offline";
    case LoadError::connection_lost:
      return "connection lost";
    case LoadError::insecure:
      return "certificate not accepted";
    case LoadError::other_network:
      return "network error";
    case LoadError::cancelled:
      return "cancelled";
    case LoadError::not_network:
      return "not loaded";
  }
  return "network error";
}

void note(log::Level level, const std::string& text) {
  log::write(level, "shell", text);
}

}  // namespace

PageCare::PageCare(const WindowRules& rules, std::string start_address, std::string shell_prefix,
                   std::string page_origin)
    : rules_(rules),
      start_(std::move(start_address)),
      shell_prefix_(std::move(shell_prefix)),
      page_origin_(std::move(page_origin)) {}

std::string PageCare::page_address(std::string_view path_and_query) const {
  return page_origin_ + std::string(path_and_query);
}

// The unreachable flag is cleared first, so any commit that is not that page ends the retry state.
// A null uri counts as a shell page. Only a commit of a page outside the shell resets the failure
// count, so the count keeps growing while the unreachable page is shown.
void PageCare::committed(std::optional<std::string_view> uri, Clock::time_point now) {
  showing_unreachable_ = false;
  showing_shell_ = !uri || uri->starts_with(shell_prefix_);
  if (showing_shell_) {
    showing_unreachable_ = uri && !rules_.unreachable_page_key.empty() &&
                           uri->starts_with(page_address(rules_.unreachable_page_key));
    return;
  }
  committed_ = std::string(*uri);
  committed_at_ = now;
  note(log::Level::info, "page loaded: " + std::string(address_for_log(committed_)));
  failures_ = 0;
}

// Cancelled loads are not logged but still go to the rules. When either rule callback is absent,
// nothing is replaced and the count stays as it is.
std::optional<std::string> PageCare::load_failed(const LoadFailure& failure) {
  if (failure.kind != LoadError::cancelled) {
    note(log::Level::warn,
         "page load failed: " + std::string(address_for_log(failure.failing_uri)) + " (" +
             std::string(load_error_name(failure.kind)) + ": " + failure.engine_text + ")");
  }
  if (!rules_.shows_unreachable_page || !rules_.unreachable_page ||
      !rules_.shows_unreachable_page(failure, start_, committed_)) {
    return std::nullopt;
  }
  ++failures_;
  retry_address_ = failure.failing_uri;
  note(log::Level::info,
       "showing the \"cannot reach the game\" page (failure " + std::to_string(failures_) + ")");
  return page_address(rules_.unreachable_page(failure, failures_));
}

// Example: the game committed at t and crashed at t+10min, and reloads_by_itself accepts 10min.
// The game address comes back and the commit time is cleared. A second crash before the next
// commit shows the stopped page. A start address that never committed goes straight to the stopped
// page.
std::optional<std::string> PageCare::stopped(std::optional<StopReason> reason,
                                             Clock::time_point now) {
  if (reason) {
    note(log::Level::error, *reason == StopReason::crashed
                                ? "the page's web process crashed"
                                : "the page's web process ran out of memory");
  }
  if (!reason || !rules_.reloads_by_itself || !rules_.stopped_page) return std::nullopt;
  const std::string address = committed_.empty() ? start_ : committed_;
  const bool game_shown = !committed_.empty() && !showing_shell_;
  if (game_shown && committed_at_ && rules_.reloads_by_itself(now - *committed_at_)) {
    committed_at_.reset();  // a second stop before the game commits again shows the page
    note(log::Level::info, "reloading the game after a settled run");
    return address;
  }
  note(log::Level::info, "showing the \"the game stopped\" page");
  return page_address(rules_.stopped_page(*reason, address));
}

// The retry is skipped while a load is already running, which keeps it from cutting off a load in
// progress.
std::optional<std::string> PageCare::network_back(bool loading) const {
  if (!showing_unreachable_ || loading) return std::nullopt;
  note(log::Level::info,
       "the network is back: trying " + std::string(address_for_log(retry_address_)) + " again");
  return retry_address_;
}

}  // namespace tavro::host
