/*
 * Wraps poll, read and write so that an interrupting signal leads to a retry and a deadline bounds
 * each wait. ReadSome and WriteSome make one transfer and report would-block as a normal outcome;
 * WriteAll and ReadExactly loop over them and wait only when nothing could move.
 */
#include "FdIo.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace brisko::bench {

namespace {

// Reads errno, so it must come straight after the failed call.
[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "cannot " + what);
}

int MillisecondsUntil(Clock::time_point deadline) {
  // Rounded up: 0.3 ms left waits 1 ms, where rounding down to 0 would make poll return at once,
  // too early. A passed deadline gives 0, which still checks once.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1'000'000));
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, MillisecondsUntil(deadline));
    // Errors and hang-ups count as ready too; the read or write that follows reports them.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) Fail("wait for a descriptor");
  }
}

}  // namespace

void SetNonBlocking(int fd, bool nonBlocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) Fail("read descriptor flags");
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, wanted) < 0) Fail("set descriptor flags");
}

ReadOutcome ReadSome(int fd, std::span<std::byte> buffer, const char* what) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) return ReadOutcome{static_cast<std::size_t>(got), false, false};
    // read also gives 0 for an empty buffer, so callers must pass a non-empty one or get a false
    // end.
    if (got == 0) return ReadOutcome{0, false, true};
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return ReadOutcome{0, true, false};
    // A pty master reads EIO while no program holds the slave: the other side is gone.
    if (errno == EIO) return ReadOutcome{0, false, true};
    Fail(std::string("read ") + what);
  }
}

std::size_t WriteSome(int fd, std::span<const std::byte> buffer, const char* what) {
  for (;;) {
    const ssize_t put = ::write(fd, buffer.data(), buffer.size());
    if (put >= 0) return static_cast<std::size_t>(put);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    Fail(std::string("write ") + what);
  }
}

bool WaitReadable(int fd, Clock::time_point deadline) { return WaitFor(fd, POLLIN, deadline); }

void WriteAll(int fd, std::span<const std::byte> data, Clock::time_point deadline, const char* what) {
  while (!data.empty()) {
    const std::size_t put = WriteSome(fd, data, what);
    data = data.subspan(put);
    // The deadline is looked at only when nothing could be written, so a transfer that keeps
    // moving may run past it.
    if (put == 0 && !WaitFor(fd, POLLOUT, deadline)) {
      throw std::runtime_error(std::string("timed out writing ") + what);
    }
  }
}

void ReadExactly(int fd, std::span<std::byte> data, Clock::time_point deadline, const char* what) {
  while (!data.empty()) {
    const ReadOutcome got = ReadSome(fd, data, what);
    if (got.ended) throw std::runtime_error(std::string("the other side of ") + what + " ended");
    data = data.subspan(got.bytes);
    if (got.wouldBlock && !WaitReadable(fd, deadline)) {
      throw std::runtime_error(std::string("timed out reading ") + what);
    }
  }
}

void SleepUntil(Clock::time_point when) { std::this_thread::sleep_until(when); }

}  // namespace brisko::bench
