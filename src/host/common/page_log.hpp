#pragma once
// What the log says of a window's page, the same from every backend: the page's console messages
// (errors and warnings always; log, info and debug only with TAVRO_DEBUG=1), its uncaught errors,
// and the addresses it loads. Only the message's own text and where it came from are written,
// never anything else of the page, and an address without its query or fragment.

#include <chrono>
#include <string>
#include <string_view>

namespace tavro::host {

enum class ConsoleLevel { debug, log, info, warn, error };

struct ConsoleMessage {
  ConsoleLevel level = ConsoleLevel::log;
  std::string text;
  std::string source;  // the script's address, when the engine gives one
  unsigned line = 0;   // 0: none
};

// A page may write as much as it likes; the log takes a burst of kConsoleBurst messages per
// kConsoleWindow and counts the rest, saying how many were left out when it takes one again.
inline constexpr unsigned kConsoleBurst = 100;
inline constexpr std::chrono::seconds kConsoleWindow{10};

class ConsoleGate {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether the message is written now; `skipped` is set to the count left out before it.
  bool admit(Clock::time_point now, unsigned& skipped);

 private:
  Clock::time_point window_start_{};
  unsigned taken_ = 0;
  unsigned skipped_ = 0;
};

// Writes the message to the process's log (one gate for the process).
void log_console_message(const ConsoleMessage& message);

// An address as the log shows it: without query and fragment.
std::string_view address_for_log(std::string_view address);

}  // namespace tavro::host
