#pragma once
// Strict baud-rate emulation for one direction of a bridge.
//
// A byte on a serial line takes 10 bit times (start, 8 data, stop). The pacer
// hands out bytes in chunks of about kSliceMs worth of line time and then
// holds the line busy for as long as that chunk would take at the current
// rate, so wake-ups stay at ~1/kSliceMs per second.
//
// While bytes wait, the line is never idle: the pacer books each chunk from
// the end of the one before, a schedule anchored at the start of the busy
// period, and a wake-up that comes late is handed the bytes the line would
// have carried meanwhile, so lateness does not slow the long-run rate. The
// credit reaches back at most kMaxCreditMs: a sink that stalled for longer
// (a program that stopped reading) does not get a burst of its whole stall.
// Idle time is not banked: once nothing waited, the line starts afresh.
//
// Pure logic: time is handed in, so tests drive it with their own clock.

#include <chrono>
#include <cstddef>

namespace brisko::hub {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kSliceMs = 10;
  static constexpr int kMaxCreditMs = 200;
  static constexpr unsigned kBitsPerByte = 10;

  // `baud` 0 is treated as the slowest sensible rate, 1 byte per slice.
  explicit Pacer(unsigned baud) { SetBaud(baud); }

  void SetBaud(unsigned baud) { baud_ = baud; }
  unsigned baud() const { return baud_; }

  // How many of the `waiting` bytes may be written at `now`; 0 means wait
  // until ReadyAt(). Asking while the line is busy notes that bytes wait.
  std::size_t Allowance(Clock::time_point now, std::size_t waiting);

  // Books `count` bytes written at `now`, after which `left` bytes still wait.
  void Sent(Clock::time_point now, std::size_t count, std::size_t left);

  Clock::time_point ReadyAt() const { return busyUntil_; }

 private:
  std::size_t SliceBytes() const;
  // Where the next byte's line time starts, for bytes handed out at `now`.
  Clock::time_point LineFreeAt(Clock::time_point now) const;

  unsigned baud_ = 0;
  Clock::time_point busyUntil_{};
  bool backlog_ = false;  // bytes have waited since the line was last busy
};

}  // namespace brisko::hub
