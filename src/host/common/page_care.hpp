#pragma once
// What a game window remembers of its page, and what the shell's rules say it loads when the game
// cannot be shown: the "cannot reach the game" page after a failed load, a reload or the "the game
// stopped" page after the page's process ended, the retry when the network comes back. The engine
// glue of each backend reports its engine's events here and loads the address it is given.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace tavro::host {

class PageCare {
 public:
  using Clock = std::chrono::steady_clock;

  // `shell_prefix`: what every address of the shell's own pages starts with ("tavro:");
  // `page_origin`: what a page's path and query are put after ("tavro://localhost").
  PageCare(const WindowRules& rules, std::string start_address, std::string shell_prefix,
           std::string page_origin);

  // A main-frame document committed at `uri` (nullopt: the engine gave none).
  void committed(std::optional<std::string_view> uri, Clock::time_point now);

  // A main-frame load failed: the unreachable page's address to load instead, or nullopt when
  // the failure is the page's business (the engine's own handling stays).
  std::optional<std::string> load_failed(const LoadFailure& failure);

  // The page's process ended (nullopt: ended on purpose): the address to load, the game again
  // (once, after a settled run) or the "the game stopped" page; nullopt: nothing to load.
  std::optional<std::string> stopped(std::optional<StopReason> reason, Clock::time_point now);

  // The network is available again: the address to retry when the unreachable page is shown
  // and nothing is loading.
  std::optional<std::string> network_back(bool loading) const;

  const std::string& start_address() const { return start_; }

 private:
  std::string page_address(std::string_view path_and_query) const;

  const WindowRules& rules_;  // the application's, which outlives every window
  std::string start_;
  std::string shell_prefix_;
  std::string page_origin_;
  std::string committed_;  // the last document that was not the shell's own
  std::optional<Clock::time_point> committed_at_;
  unsigned failures_ = 0;       // failed loads in a row that showed the unreachable page
  bool showing_shell_ = false;  // the window shows one of the shell's own pages
  bool showing_unreachable_ = false;
  std::string retry_address_;
};

}  // namespace tavro::host
