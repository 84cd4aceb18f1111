#include "PollWindow.h"

namespace brisko::hub {

void PollWindow::ShortMessage(Clock::time_point now) {
  until_ = now + kLength;
  caught_ = false;
}

bool PollWindow::ShouldPoll(Clock::time_point now) {
  if (until_ == Clock::time_point{}) return false;
  if (now < until_ && paying_) return true;
  // The window has closed: one that caught nothing shuts polling off.
  if (!caught_) paying_ = false;
  until_ = {};
  return false;
}

void PollWindow::Polled(std::size_t handled) {
  if (handled > 0) caught_ = true;
}

void PollWindow::Slept(Clock::duration slept) {
  if (slept < kLength) paying_ = true;
}

}  // namespace brisko::hub
