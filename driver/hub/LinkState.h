#pragma once
// What a bridge's connection is doing, as people and scripts are told it:
// one named state (BridgeStatus.h has the states and their words), when it
// began, and the last error met with its time. The next try is ServerLink's.
//
// The wall clock dates the state and the error for people.

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "BridgeStatus.h"

namespace brisko::hub {

// The state that a failed connect (or lookup) leaves until the next try:
// Refused, HostNotFound, or Retrying for any other cause.
BridgeState FailureState(const std::error_code& error);

struct LinkState {
  using WallClock = std::chrono::system_clock;

  BridgeState state = BridgeState::Waiting;
  WallClock::time_point since;
  std::optional<StatusError> lastError;
};

// A wall clock time in whole seconds, as the status document has them.
inline StatusTime StatusTimeOf(LinkState::WallClock::time_point at) {
  return std::chrono::floor<std::chrono::seconds>(at);
}

}  // namespace brisko::hub
