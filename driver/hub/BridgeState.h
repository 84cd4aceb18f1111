#pragma once
// What a bridge's connection is doing, as people and scripts are told it:
// one named state, when it began, when the next try is due, and the last
// error met with its time.
//
//   Waiting       for a program to open a connect-on-open port
//   Connecting    a name being resolved or a connect under way
//   Connected     since `since`
//   Retrying      after a failure or a lost connection, until `retryAt`
//   HostNotFound  the server's name did not resolve; retried at `retryAt`
//   Refused       the server refused the connection; retried at `retryAt`
//
// The wall clock dates the states and the error for people; the retry is
// due on the steady clock of the bridge's timers.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brisko::hub {

enum class LinkState { Waiting, Connecting, Connected, Retrying, HostNotFound, Refused };

// The state that a failed connect (or lookup) leaves until the next try.
LinkState FailureState(const std::error_code& error);

// How the log names a state: "waiting for a program", "host not found", ...
std::string_view StateWords(LinkState state);

// "HH:MM:SS" of `at` in local time, as the log's own time stamps.
std::string ClockText(std::chrono::system_clock::time_point at);

struct LinkError {
  std::string text;
  std::chrono::system_clock::time_point at;
};

struct BridgeState {
  using WallClock = std::chrono::system_clock;
  using SteadyClock = std::chrono::steady_clock;

  LinkState state = LinkState::Waiting;
  WallClock::time_point since;
  std::optional<SteadyClock::time_point> retryAt;  // in the failure states
  std::optional<LinkError> lastError;

  bool Failed() const { return retryAt.has_value(); }
};

}  // namespace brisko::hub
