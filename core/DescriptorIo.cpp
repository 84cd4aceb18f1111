/*
 * Wraps poll, read, write and flock so that an interrupting signal does not surface as a failure.
 * ReadToDeadline waits through WaitReady before each read, so one absolute deadline bounds the
 * whole transfer. Both lock functions share FlockThroughSignals and differ only in LOCK_NB. No
 * state is kept between calls.
 */
#include "DescriptorIo.h"

#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "SystemError.h"

namespace brisko {

namespace {

// Rounded up so that poll does not give up before the deadline: 1.2 ms left gives 2. A passed
// deadline clamps to 0, because a negative timeout would make poll wait without end.
int MillisecondsUntil(SteadyTime deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

// flock(2) retried on EINTR: 0, or -1 with errno.
int FlockThroughSignals(int fd, int operation) {
  int result = -1;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

int WaitReady(int fd, short events, SteadyTime deadline) {
  for (;;) {
    pollfd watch{fd, events, 0};
    // The time left is worked out anew on each round, so repeated signals cannot stretch the wait.
    const int ready = ::poll(&watch, 1, MillisecondsUntil(deadline));
    if (ready > 0) return watch.revents;
    if (ready == 0 || errno != EINTR) return ready;
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;  // nothing written and no reason given: the caller still gets one
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

BoundedRead ReadToDeadline(int fd, SteadyTime deadline, std::size_t limit) {
  BoundedRead result;
  for (;;) {
    const int ready = WaitReady(fd, POLLIN, deadline);
    if (ready < 0) {
      // Copied at once, before later calls can overwrite errno.
      const int error = errno;
      return {ReadEnd::WaitFailed, std::move(result.text), error};
    }
    if (ready == 0) return {ReadEnd::TimedOut, std::move(result.text), 0};
    std::array<char, 16384> buffer{};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // Both go back to WaitReady, so a descriptor with nothing to read waits in poll under the same
    // deadline.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      const int error = errno;
      return {ReadEnd::ReadFailed, std::move(result.text), error};
    }
    // End of input: `result` still has its defaults, ReadEnd::Ended and error 0.
    if (got == 0) return result;
    result.text.append(buffer.data(), static_cast<std::size_t>(got));
    // One byte past the limit is enough for the caller to refuse the size.
    if (result.text.size() > limit) return {ReadEnd::TooLong, std::move(result.text), 0};
  }
}

void WaitForFlock(int fd, const std::string& path) {
  if (FlockThroughSignals(fd, LOCK_EX) != 0) ThrowSystemError("lock " + path);
}

bool TryFlock(int fd, const std::string& path) {
  if (FlockThroughSignals(fd, LOCK_EX | LOCK_NB) == 0) return true;
  // With LOCK_NB this errno means that another holds the lock, which is an answer and not a
  // failure.
  if (errno == EWOULDBLOCK) return false;
  ThrowSystemError("lock " + path);
}

}  // namespace brisko
