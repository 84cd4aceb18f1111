#pragma once
// Reads, writes and waits on descriptors for the benchmark, all retried on
// EINTR. Deadlines are absolute on the steady clock, so a scenario that
// hangs fails with a message instead of stalling the run.

#include <chrono>
#include <cstddef>
#include <span>

namespace brisko::bench {

using Clock = std::chrono::steady_clock;

// What one non-blocking read gave: bytes, nothing yet, or the end.
struct ReadOutcome {
  std::size_t bytes = 0;
  bool wouldBlock = false;
  // The peer closed (TCP), or nobody holds the other side (pty master: EIO).
  bool ended = false;
};

void SetNonBlocking(int fd, bool nonBlocking);

// One read; throws std::system_error "cannot read <what>: ..." on a failure.
ReadOutcome ReadSome(int fd, std::span<std::byte> buffer, const char* what);

// One write of up to buffer.size() bytes; 0 when it would block.
std::size_t WriteSome(int fd, std::span<const std::byte> buffer, const char* what);

// Waits until `fd` is readable (true) or the deadline passes (false).
bool WaitReadable(int fd, Clock::time_point deadline);

// Blocking-style helpers that work on non-blocking descriptors too; they throw
// std::runtime_error "timed out ..." at the deadline and when the other side
// ends early.
void WriteAll(int fd, std::span<const std::byte> data, Clock::time_point deadline, const char* what);
void ReadExactly(int fd, std::span<std::byte> data, Clock::time_point deadline, const char* what);

// Sleeps until `when`, on the monotonic clock, through signals.
void SleepUntil(Clock::time_point when);

}  // namespace brisko::bench
