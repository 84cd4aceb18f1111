#pragma once
// Writing, reading, waiting and locking on one descriptor, each through the
// interruptions that the system may answer with.
//
// - WaitReady: poll(2) on one descriptor until an absolute deadline.
// - WriteAll: a whole text, through EINTR and short writes.
// - ReadToDeadline: everything up to the end, a time bound and a size limit.
// - WaitForFlock / TryFlock: the exclusive flock(2), through EINTR.
//
// None of them owns the descriptor; each leaves it open and as it was.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace brisko {

using SteadyTime = std::chrono::steady_clock::time_point;

// Waits until `fd` is ready for `events` or `deadline` passes, retrying on
// EINTR; a deadline already past asks once without waiting. The events that
// happened (POLLHUP and POLLERR included), 0 when the deadline passed, -1
// with errno when the wait failed.
int WaitReady(int fd, short events, SteadyTime deadline);

// Writes all of `text` to `fd`, retrying on EINTR and short writes. False
// when a write failed (errno tells why; EIO when it wrote nothing). EAGAIN ends it
// too, on purpose: on a blocking socket it means that its send timeout
// passed, the one bound that the caller set; a non-blocking descriptor that
// is full would otherwise be spun on.
bool WriteAll(int fd, std::string_view text);

enum class ReadEnd {
  Ended,       // the other side closed: `text` is all there was
  TooLong,     // `text` holds more than the limit (by at most one read)
  TimedOut,    // the deadline passed before the end
  WaitFailed,  // poll(2) failed: `error`
  ReadFailed,  // read(2) failed: `error`
};

struct BoundedRead {
  ReadEnd end = ReadEnd::Ended;
  std::string text;  // what was read, also when it did not end well
  int error = 0;     // the errno of WaitFailed and ReadFailed
};

// Reads `fd` until its other side closes, `deadline` passes or it holds
// more than `limit` bytes. EINTR and EAGAIN are waited through, so the
// descriptor may be blocking or not. Past the deadline only what is there
// already is read: an end that came in time is still told as the end.
BoundedRead ReadToDeadline(int fd, SteadyTime deadline, std::size_t limit);

// Takes the exclusive flock() on `fd`, waiting as long as another holds
// it. Throws std::system_error "cannot lock <path>: <OS text>"; `path`
// serves only that message.
void WaitForFlock(int fd, const std::string& path);

// Takes the exclusive flock() on `fd` if nobody holds it: false when
// another does. Throws as WaitForFlock.
bool TryFlock(int fd, const std::string& path);

}  // namespace brisko
