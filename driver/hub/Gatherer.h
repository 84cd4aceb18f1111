#pragma once
// Inter-byte gap gathering for one relay direction.
//
// Bytes that arrive with gaps shorter than the delay are held back and sent
// as one write; once the line has been quiet for a whole delay, what was
// gathered may go. A delay of 0 (or less) gathers nothing: every arrival may
// go at once. Filling the gather limit also releases the bytes; the caller
// checks that, since only it knows how much it holds.
//
// Pure logic: time is handed in, so tests drive it with their own clock.

#include <chrono>

namespace brisko::hub {

class Gatherer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Gatherer(std::chrono::milliseconds delay);

  bool gathers() const { return delay_.count() > 0; }

  // Notes an arrival of bytes at `now`.
  void Arrived(Clock::time_point now) { lastArrival_ = now; }

  // When the bytes gathered so far may go: one delay after the latest arrival.
  Clock::time_point ReleaseAt() const { return lastArrival_ + delay_; }

  bool Released(Clock::time_point now) const { return !gathers() || now >= ReleaseAt(); }

 private:
  std::chrono::milliseconds delay_;
  Clock::time_point lastArrival_{};
};

}  // namespace brisko::hub
