/*
 * Turns one modem line and an alarm into a wish for the connection that outlasts the line. Lines
 * starts and stops the lingering, the alarm ends it, and Delivered or ConnectionEnded ends the
 * draining; each does nothing in a state it does not concern.
 */
#include "ConnectSignal.h"

#include <sys/ioctl.h>

#include <utility>

namespace brisko::hub {

ConnectSignal::ConnectSignal(Alarm& alarm, int line, std::chrono::milliseconds delay, Hooks hooks)
    : alarm_(alarm), line_(line), delay_(delay), hooks_(std::move(hooks)) {
  alarm_.Bind([this] { OnDelayOver(); });
}

void ConnectSignal::Lines(int programOutputs) {
  if ((programOutputs & line_) != 0) {
    if (state_ == State::Lingering) alarm_.Cancel();
    state_ = State::On;
    return;
  }
  // A repeated "off" while lingering must not restart the delay.
  if (state_ != State::On) return;
  state_ = State::Lingering;
  alarm_.Set(alarm_.Now() + delay_);
}

void ConnectSignal::Delivered() {
  if (state_ == State::Draining) TurnOff();
}

void ConnectSignal::ConnectionEnded() {
  if (state_ == State::Draining) state_ = State::Off;
}

void ConnectSignal::OnDelayOver() {
  if (state_ != State::Lingering) return;
  // What the program wrote before it dropped the line still goes first.
  if (hooks_.bytesUnderWay()) {
    state_ = State::Draining;
    return;
  }
  TurnOff();
}

void ConnectSignal::TurnOff() {
  // Set before the hook, so Wanted() is already false inside it.
  state_ = State::Off;
  hooks_.off();
}

const char* ConnectSignal::lineName() const { return line_ == TIOCM_RTS ? "RTS" : "DTR"; }

}  // namespace brisko::hub
