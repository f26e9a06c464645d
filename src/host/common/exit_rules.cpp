/*
 * Answers exit requests by loop state: before the loop starts the code is kept and loop_starting
 * then refuses to start; while it runs the first code stays and the loop stops; once ended,
 * refused.
 */
#include "host/common/exit_rules.hpp"

namespace tavro::host {

ExitRules::Answer ExitRules::request(int code) {
  switch (state_) {
    case State::not_started:
      code_ = code;
      return Answer::kept;
    case State::running:
      if (!code_) code_ = code;
      return Answer::stop_loop;
    case State::ended:
      break;
  }
  return Answer::refused;
}

bool ExitRules::loop_starting() {
  if (code_) return false;
  state_ = State::running;
  return true;
}

}  // namespace tavro::host
