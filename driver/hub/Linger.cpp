/*
 * Delays the end of a condition through one state, moved by both the caller's events and the
 * alarm. Only TurnOff tells the `off` hook, reached when the delay ends or the last bytes are
 * delivered.
 */
#include "Linger.h"

#include <utility>

namespace brisko::hub {

Linger::Linger(Alarm& alarm, std::chrono::milliseconds delay, Hooks hooks)
    : alarm_(alarm), delay_(delay), hooks_(std::move(hooks)) {
  alarm_.Bind([this] { OnDelayOver(); });
}

void Linger::Set(bool on) {
  if (on) {
    if (state_ == State::Lingering) alarm_.Cancel();
    state_ = State::On;
    return;
  }
  // A repeated off while lingering changes nothing, so it does not push back the delay's end.
  if (state_ != State::On) return;
  state_ = State::Lingering;
  alarm_.Set(alarm_.Now() + delay_);
}

void Linger::Delivered() {
  if (state_ == State::Draining) TurnOff();
}

void Linger::ConnectionEnded() {
  if (state_ == State::Draining) state_ = State::Off;
}

void Linger::Stop() {
  alarm_.Cancel();
  state_ = State::Off;
}

void Linger::OnDelayOver() {
  if (state_ != State::Lingering) return;
  // What the program wrote before the condition ended still goes first.
  if (hooks_.bytesUnderWay()) {
    state_ = State::Draining;
    return;
  }
  TurnOff();
}

void Linger::TurnOff() {
  state_ = State::Off;
  hooks_.off();
}

}  // namespace brisko::hub
