#pragma once
// The server side of one bridge as a state machine: whether the connection
// is closed, being made, up, or waiting for its next try, the delay before
// that try and the alarm that ends it, and the one LinkState that people
// and scripts are told.
//
//   Closed     --Connecting--> Connecting
//   Connecting --Connected--> Connected; --Failed while wanted--> Waiting
//   Connected  --Failed (lost) while wanted--> Waiting; --Closed--> Closed
//   Waiting    --the retry delay over--> Closed, and `retryDue` is called
//   any        --Unwanted, Stop--> the alarm is called off
//
// A failure while the connection is not wanted is recorded as the last
// error but schedules no try: the bridge waits for a program or a signal.
// The reported state is a failure state (Refused, HostNotFound, Retrying)
// exactly while a try is scheduled; every other change goes through Enter.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Alarm.h"
#include "LinkState.h"
#include "RetryDelay.h"

namespace brisko::hub {

class ServerLink {
 public:
  enum class Step { Closed, Connecting, Connected, Waiting };

  // A change of the reported state, for the log: what was entered, and
  // whether the state left was a failure with a try scheduled.
  struct Entered {
    BridgeState state;
    bool afterFailure;
  };
  // A try scheduled after a failure: the delay drawn and when it ends.
  struct Retry {
    std::chrono::milliseconds wait;
    LinkState::WallClock::time_point at;
  };

  // `retryDue` is called from the alarm once the delay after a failure is
  // over, the step back at Closed.
  ServerLink(Alarm& alarm, RetryDelay delay, std::function<void()> retryDue);

  Step step() const { return step_; }
  const LinkState& state() const { return state_; }
  // How long until the next try, while one is scheduled.
  std::optional<std::chrono::milliseconds> RetryIn() const;

  // Dates the first state.
  void Start();
  std::optional<Entered> Connecting();
  std::optional<Entered> Connected();
  // The connection was closed (dropped or given up).
  void Closed();
  // A connect failed or the connection was lost with `text`. While `wanted`
  // the next try is scheduled; else nullopt and nothing is.
  std::optional<Retry> Failed(BridgeState failure, const std::string& text, bool wanted);
  // The connection is no longer wanted: no try is scheduled, the bridge waits.
  std::optional<Entered> Unwanted();
  // Something outside the connection failed, for the status's last error.
  void Record(const std::string& text);
  void Stop();

 private:
  std::optional<Entered> Enter(BridgeState next);

  Alarm& alarm_;
  RetryDelay delay_;
  std::function<void()> retryDue_;
  Step step_ = Step::Closed;
  LinkState state_;
  std::optional<Alarm::Clock::time_point> retryAt_;
};

}  // namespace brisko::hub
