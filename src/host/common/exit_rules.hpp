#pragma once
// When the event loop ends and with which status, the same on every backend. An exit asked for
// before the loop runs keeps the last code asked for and the loop never starts; once the loop
// runs, the first request decides the status (the last window going asks for 0, which must not
// undo a code the shell asked for before); once the loop has ended nothing more is taken.

#include <optional>

namespace tavro::host {

class ExitRules {
 public:
  enum class Answer {
    refused,    // the loop has ended
    kept,       // taken; the loop is not running (yet), so there is nothing to stop
    stop_loop,  // taken; the backend stops its running loop
  };

  Answer request(int code);
  // False when an exit was asked for before: the loop must not start.
  bool loop_starting();
  void loop_ended() { state_ = State::ended; }
  bool ended() const { return state_ == State::ended; }
  // The process's status once the loop has ended: the code asked for, or 0.
  int status() const { return code_.value_or(0); }

 private:
  enum class State { not_started, running, ended };
  State state_ = State::not_started;
  std::optional<int> code_;
};

}  // namespace tavro::host
