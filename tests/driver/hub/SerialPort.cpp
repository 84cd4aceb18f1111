/*
 * Drives a terminal device in raw mode through one descriptor, with time limits where a test needs
 * them. The constructor leaves the descriptor blocking, and Write relies on that: it loops until
 * the last byte went or throws. WriteWithin makes the descriptor non-blocking just for its own
 * run, so a Write on another thread meanwhile could get EAGAIN and throw. Read polls before each
 * read, so that its deadline holds on the blocking descriptor.
 */
#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "PtyPort.h"

namespace brisko::hub::test {

SerialPort::SerialPort(const std::string& path, unsigned baud)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (!fd_.valid()) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  termios mode{};
  ::tcgetattr(fd_.get(), &mode);
  ::cfmakeraw(&mode);
  ::cfsetspeed(&mode, SpeedOfBaud(baud));
  if (::tcsetattr(fd_.get(), TCSANOW, &mode) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot set termios of " + path);
  }
}

void SerialPort::Write(const Bytes& data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t written = ::write(fd_.get(), data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw std::system_error(errno, std::generic_category(), "cannot write to the port");
    done += static_cast<std::size_t>(written);
  }
}

bool SerialPort::WriteWithin(const Bytes& data, std::chrono::milliseconds limit) {
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t done = 0;
  while (done < data.size() && std::chrono::steady_clock::now() < deadline) {
    const ssize_t written = ::write(fd_.get(), data.data() + done, data.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    // An error other than EINTR or EAGAIN ends the loop instead of throwing, so the flags are
    // still restored below.
    if (written < 0 && errno != EINTR && errno != EAGAIN) break;
    // Waits at most 10 ms at a time, so the deadline is checked again soon even if the port stays
    // full.
    pollfd entry{fd_.get(), POLLOUT, 0};
    ::poll(&entry, 1, 10);
  }
  ::fcntl(fd_.get(), F_SETFL, flags);
  return done == data.size();
}

void SerialPort::WriteSlowly(const Bytes& data, std::chrono::milliseconds gap) {
  for (const auto byte : data) {
    Write(Bytes{byte});
    std::this_thread::sleep_for(gap);
  }
}

Bytes SerialPort::Read(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Bytes got(count);
  std::size_t done = 0;
  while (done < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without end. The cast drops fractions, so less than
    // 1 ms left counts as passed.
    if (left.count() <= 0) break;
    pollfd entry{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fd_.get(), got.data() + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // With 10 bytes asked for and 4 received before the deadline, the result has size 4.
  got.resize(done);
  return got;
}

}  // namespace brisko::hub::test
