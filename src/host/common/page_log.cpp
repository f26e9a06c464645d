/*
 * Decides which page console messages reach the process log and how they read: the page's level is
 * mapped to the log's, debug-level messages are dropped unless debug logging is on, the rest pass
 * one process-wide ConsoleGate under a mutex, and the text is written with its source address cut
 * before the query or fragment.
 */
#include "host/common/page_log.hpp"

#include <mutex>
#include <string>

#include "host/reports/log.hpp"

namespace tavro::host {

// A window starts with the first message taken, or once kConsoleWindow has passed since it opened.
// Within a window the first kConsoleBurst messages are taken and the rest are counted; that count
// goes out with the next message taken and is then reset. E.g. 105 messages in one window take
// 100, and the first message of the next window reports 5.
bool ConsoleGate::admit(Clock::time_point now, unsigned& skipped) {
  skipped = 0;
  // taken_ is 0 only on a gate that has taken nothing yet, whose window_start_ is the clock's
  // epoch.
  if (taken_ == 0 || now - window_start_ >= kConsoleWindow) {
    window_start_ = now;
    taken_ = 0;
  }
  if (taken_ >= kConsoleBurst) {
    ++skipped_;
    return false;
  }
  ++taken_;
  skipped = skipped_;
  skipped_ = 0;
  return true;
}

std::string_view address_for_log(std::string_view address) {
  // With neither character present find_first_of gives npos and substr keeps the whole address;
  // "a/b.js?x#y" gives "a/b.js".
  return address.substr(0, address.find_first_of("?#"));
}

void log_console_message(const ConsoleMessage& message) {
  log::Level level = log::Level::debug;
  if (message.level == ConsoleLevel::error) level = log::Level::error;
  if (message.level == ConsoleLevel::warn) level = log::Level::warn;
  // Debug, log and info all map to debug, so they are dropped here before they use up the gate.
  if (level == log::Level::debug && !log::debug_enabled()) return;

  // Function-local statics give one gate for the whole process, and the mutex serializes callers
  // around it.
  static std::mutex mutex;
  static ConsoleGate gate;
  unsigned skipped = 0;
  {
    const std::lock_guard lock(mutex);
    // Only the gate check is under the lock; formatting and writing happen after it is released.
    if (!gate.admit(ConsoleGate::Clock::now(), skipped)) return;
  }
  if (skipped > 0) {
    log::write(log::Level::warn, "page",
               std::to_string(skipped) + " console messages left out (too many at once)");
  }
  std::string text = message.text;
  if (!message.source.empty()) {
    text += " (";
    text += address_for_log(message.source);
    // A line of 0 means none, so ":0" is never written.
    if (message.line > 0) text += ":" + std::to_string(message.line);
    text += ")";
  }
  log::write(level, "page", text);
}

}  // namespace tavro::host
