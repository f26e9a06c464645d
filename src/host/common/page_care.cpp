#include "host/common/page_care.hpp"

#include <utility>

namespace tavro::host {

PageCare::PageCare(const WindowRules& rules, std::string start_address, std::string shell_prefix,
                   std::string page_origin)
    : rules_(rules),
      start_(std::move(start_address)),
      shell_prefix_(std::move(shell_prefix)),
      page_origin_(std::move(page_origin)) {}

std::string PageCare::page_address(std::string_view path_and_query) const {
  return page_origin_ + std::string(path_and_query);
}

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
  failures_ = 0;
}

std::optional<std::string> PageCare::load_failed(const LoadFailure& failure) {
  if (!rules_.shows_unreachable_page || !rules_.unreachable_page ||
      !rules_.shows_unreachable_page(failure, start_, committed_)) {
    return std::nullopt;
  }
  ++failures_;
  retry_address_ = failure.failing_uri;
  return page_address(rules_.unreachable_page(failure, failures_));
}

std::optional<std::string> PageCare::stopped(std::optional<StopReason> reason,
                                             Clock::time_point now) {
  if (!reason || !rules_.reloads_by_itself || !rules_.stopped_page) return std::nullopt;
  const std::string address = committed_.empty() ? start_ : committed_;
  const bool game_shown = !committed_.empty() && !showing_shell_;
  if (game_shown && committed_at_ && rules_.reloads_by_itself(now - *committed_at_)) {
    committed_at_.reset();  // a second stop before the game commits again shows the page
    return address;
  }
  return page_address(rules_.stopped_page(*reason, address));
}

std::optional<std::string> PageCare::network_back(bool loading) const {
  if (!showing_unreachable_ || loading) return std::nullopt;
  return retry_address_;
}

}  // namespace tavro::host
