#pragma once
// Strict baud-rate emulation for the direction toward the serial program.
//
// A byte on a serial line takes 10 bit times (start, 8 data, stop). The pacer
// hands out bytes in chunks of about kSliceMs worth of line time and then
// holds the line busy for as long as that chunk would take at the current
// rate, so the average rate is exact while wake-ups stay at ~1/kSliceMs per
// second. Idle time is not banked: after a pause longer than a slice the line starts afresh.
//
// Pure logic: time is handed in, so tests drive it with their own clock.

#include <chrono>
#include <cstddef>

namespace brisko::hub {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kSliceMs = 10;
  static constexpr unsigned kBitsPerByte = 10;

  // `baud` 0 is treated as the slowest sensible rate, 1 byte per slice.
  explicit Pacer(unsigned baud) { SetBaud(baud); }

  void SetBaud(unsigned baud) { baud_ = baud; }
  unsigned baud() const { return baud_; }

  // How many of `wanted` bytes may be written at `now`; 0 means wait until ReadyAt().
  std::size_t Allowance(Clock::time_point now, std::size_t wanted) const;

  // Books `count` bytes written at `now`.
  void Sent(Clock::time_point now, std::size_t count);

  Clock::time_point ReadyAt() const { return busyUntil_; }

 private:
  std::size_t SliceBytes() const;

  unsigned baud_ = 0;
  Clock::time_point busyUntil_{};
};

}  // namespace brisko::hub
