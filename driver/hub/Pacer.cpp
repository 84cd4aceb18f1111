#include "Pacer.h"

#include <algorithm>

namespace brisko::hub {

std::size_t Pacer::SliceBytes() const {
  const std::size_t perSlice = std::size_t{baud_} * kSliceMs / (1000 * kBitsPerByte);
  return std::max<std::size_t>(perSlice, 1);
}

std::size_t Pacer::Allowance(Clock::time_point now, std::size_t wanted) const {
  if (now < busyUntil_) return 0;
  return std::min(wanted, SliceBytes());
}

void Pacer::Sent(Clock::time_point now, std::size_t count) {
  const unsigned baud = std::max(baud_, 1U);
  const auto lineTime = std::chrono::nanoseconds(
      static_cast<std::chrono::nanoseconds::rep>(count * kBitsPerByte * 1'000'000'000ULL / baud));
  // Timer wake-ups come a little late; counting from the booked end rather
  // than from `now` keeps that lateness from slowing the average rate. A
  // longer pause is idle line, which is not banked.
  const bool continuing = now < busyUntil_ + std::chrono::milliseconds(kSliceMs);
  busyUntil_ = (continuing ? busyUntil_ : now) + std::chrono::duration_cast<Clock::duration>(lineTime);
}

}  // namespace brisko::hub
