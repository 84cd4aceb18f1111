/*
 * Converts between bytes and line time: Allowance() grants a count, the caller writes, and Sent()
 * books the time from which the next grant is measured.
 */
#include "Pacer.h"

#include <algorithm>

namespace brisko::hub {

namespace {

constexpr unsigned long long kBitNanos = Pacer::kBitsPerByte * 1'000'000'000ULL;

unsigned AtLeastOne(unsigned baud) { return std::max(baud, 1U); }

}  // namespace

std::size_t Pacer::SliceBytes() const {
  // At 9600 baud this is 9600 * 10 / 10000 = 9 bytes; at 300 it rounds down to 0, which the next
  // line lifts to 1.
  const std::size_t perSlice = std::size_t{baud_} * kSliceMs / (1000 * kBitsPerByte);
  return std::max<std::size_t>(perSlice, 1);
}

Pacer::Clock::time_point Pacer::LineFreeAt(Clock::time_point now) const {
  if (!backlog_ || now < busyUntil_) return std::max(now, busyUntil_);
  return std::max(busyUntil_, now - std::chrono::milliseconds(kMaxCreditMs));
}

std::size_t Pacer::Allowance(Clock::time_point now, std::size_t waiting) {
  if (waiting == 0) return 0;
  if (now < busyUntil_) {
    backlog_ = true;
    return 0;
  }
  // A late wake-up is owed what the line could have carried since it came free.
  const auto owed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - LineFreeAt(now)).count();
  // Woken 5 ms late at 115200 baud, the credit is 57 bytes on top of the 115-byte slice.
  const auto credit = static_cast<std::size_t>(static_cast<unsigned long long>(owed) * AtLeastOne(baud_) / kBitNanos);
  return std::min(waiting, SliceBytes() + credit);
}

void Pacer::Sent(Clock::time_point now, std::size_t count, std::size_t left) {
  const auto lineTime =
      std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(count * kBitNanos / AtLeastOne(baud_)));
  // Must run before backlog_ changes, so the booking starts from the same point that Allowance()
  // measured from.
  busyUntil_ = LineFreeAt(now) + std::chrono::duration_cast<Clock::duration>(lineTime);
  backlog_ = left > 0;
}

}  // namespace brisko::hub
