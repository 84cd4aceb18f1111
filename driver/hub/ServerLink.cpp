/*
 * Keeps the step, the scheduled try and the reported state in accord. Failed draws a delay and
 * sets the alarm, which returns the step to Closed before it calls for the retry. Entering another
 * state ends the scheduled try as far as RetryIn can tell.
 */
#include "ServerLink.h"

#include <algorithm>
#include <utility>

namespace brisko::hub {

ServerLink::ServerLink(Alarm& alarm, RetryDelay delay, std::function<void()> retryDue)
    : alarm_(alarm), delay_(delay), retryDue_(std::move(retryDue)) {
  alarm_.Bind([this] {
    // Comes before the callback, since ServerConnection::Ensure starts a try only from Closed.
    step_ = Step::Closed;
    retryDue_();
  });
}

std::optional<std::chrono::milliseconds> ServerLink::RetryIn() const {
  if (!retryAt_) return std::nullopt;
  // Rounded up, so 0.4 ms left reads as 1 ms; an overdue try reads as 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*retryAt_ - alarm_.Now());
  return std::max(left, std::chrono::milliseconds(0));
}

void ServerLink::Start() { state_.since = LinkState::WallClock::now(); }

std::optional<ServerLink::Entered> ServerLink::Connecting() {
  step_ = Step::Connecting;
  return Enter(BridgeState::Connecting);
}

std::optional<ServerLink::Entered> ServerLink::Connected() {
  step_ = Step::Connected;
  return Enter(BridgeState::Connected);
}

void ServerLink::Closed() { step_ = Step::Closed; }

std::optional<ServerLink::Retry> ServerLink::Failed(BridgeState failure, const std::string& text, bool wanted) {
  const auto now = LinkState::WallClock::now();
  state_.lastError = StatusError{text, StatusTimeOf(now)};
  // Only the error is recorded here; the caller follows with Unwanted() to report the waiting
  // state.
  if (!wanted) return std::nullopt;
  step_ = Step::Waiting;
  const auto wait = delay_.Next();
  retryAt_ = alarm_.Now() + wait;
  alarm_.Set(*retryAt_);
  if (state_.state != failure) state_.since = now;
  state_.state = failure;
  return Retry{wait, now + wait};
}

std::optional<ServerLink::Entered> ServerLink::Unwanted() {
  alarm_.Cancel();
  return Enter(BridgeState::Waiting);
}

void ServerLink::Record(const std::string& text) {
  state_.lastError = StatusError{text, StatusTimeOf(LinkState::WallClock::now())};
}

void ServerLink::Stop() { alarm_.Cancel(); }

std::optional<ServerLink::Entered> ServerLink::Enter(BridgeState next) {
  // Cleared even when the state stays the same. After a failure, Connecting is entered with
  // afterFailure true, and the Connected that follows has it false.
  const bool afterFailure = std::exchange(retryAt_, std::nullopt).has_value();
  if (next == state_.state) return std::nullopt;
  state_.state = next;
  state_.since = LinkState::WallClock::now();
  return Entered{next, afterFailure};
}

}  // namespace brisko::hub
