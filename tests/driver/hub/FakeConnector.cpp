/*
 * Holds one pending try's callback until the test ends it, and counts the calls.
 */
#include "FakeConnector.h"

#include <utility>

namespace brisko::hub::test {

void FakeConnector::Connect(std::function<void(const Outcome&)> done) {
  ++tries_;
  done_ = std::move(done);
}

void FakeConnector::Close() {
  ++closes_;
  stream_.CancelWaits();
}

std::uint64_t FakeConnector::GiveUp() {
  ++givenUp_;
  return unacknowledged_;
}

bool FakeConnector::End(const Outcome& outcome) {
  // Emptied before the call, so the callback may start a new try at once.
  auto done = std::exchange(done_, nullptr);
  if (!outcome.error) stream_.Reopen();
  if (done) done(outcome);
  return static_cast<bool>(done);
}

}  // namespace brisko::hub::test
