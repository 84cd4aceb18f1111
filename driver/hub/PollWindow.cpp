/*
 * Tracks one polling window at a time, and what its polls and the loop's sleeps show decides
 * whether later windows are used.
 */
#include "PollWindow.h"

namespace brisko::hub {

void PollWindow::ShortMessage(Clock::time_point now) {
  if (now < restUntil_) return;
  until_ = now + kLength;
  caught_ = false;
}

bool PollWindow::ShouldPoll(Clock::time_point now) {
  // The zero time point marks no open window, so paying_ is judged once per window, not on each
  // idle turn.
  if (until_ == Clock::time_point{}) return false;
  if (now < until_ && paying_) return true;
  // The window has closed: one that caught nothing shuts polling off.
  if (!caught_) paying_ = false;
  until_ = {};
  return false;
}

void PollWindow::Polled(std::size_t handled, Clock::time_point now, Clock::duration took, bool switchedOut) {
  if (handled > 0) {
    caught_ = true;
  } else if (MayHaveLostTheCpu(handled, took) && switchedOut) {
    restUntil_ = now + kRest;
    until_ = {};
  }
}

void PollWindow::Slept(Clock::duration slept) {
  if (slept < kLength) paying_ = true;
}

}  // namespace brisko::hub
