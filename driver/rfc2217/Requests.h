#pragma once
// The client's COM-PORT-OPTION commands that wait for the server's answer,
// each with its time bound.
//
// A server answers each command with its code plus 100. What counts as the
// answer depends on the command: a purge and a SET-CONTROL (flow control,
// break, DTR, RTS) must come back with the value asked (anything else is no answer: the server
// did something other than asked); a line setting may come back with
// another value, the one the server's port could take, which the status
// shows beside what was asked. A command not answered within kAnswerBound
// is given up: the caller tells it once, and nothing else waits on it.
// One command per state of the server's port waits at a time (per code;
// for SET-CONTROL, per ControlGroup: flow control, break, DTR and RTS are
// answered apart): a newer one replaces it, so a program that changes its
// settings or lines without end keeps this list short.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ComPort.h"

namespace brisko::rfc2217 {

class Requests {
 public:
  using Clock = std::chrono::steady_clock;
  // Device servers answer within milliseconds; a few seconds cover a slow
  // link without leaving a program's change unanswered for long.
  static constexpr std::chrono::seconds kAnswerBound{3};

  // `command` went to the server at `now`. Only the commands that the
  // server answers are kept (the settings and PURGE-DATA).
  void Sent(const ComPortCommand& command, Clock::time_point now);
  // The server's answer, as ServerState::Take reads it.
  void Answered(const ComPortCommand& answer);
  // Removes and returns the commands whose bound passed by `now`, oldest first.
  std::vector<ComPortCommand> Expired(Clock::time_point now);
  // When the next bound passes, if anything waits.
  std::optional<Clock::time_point> NextDue() const;
  void Clear() { waiting_.clear(); }

 private:
  struct Waiting {
    ComPortCommand command;
    Clock::time_point due;
  };
  std::vector<Waiting> waiting_;  // in the order sent, at most one per code
};

// How the log names a command: "PURGE-DATA 3", "SET-BAUDRATE 19200".
std::string CommandText(const ComPortCommand& command);

}  // namespace brisko::rfc2217
