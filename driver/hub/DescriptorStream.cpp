#include "DescriptorStream.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brisko::hub {

namespace {

// asio reports errno values in its own category; the bridge compares
// against that category, so every failure here uses it as well.
std::error_code LastError() { return {errno, asio::error::get_system_category()}; }

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

DescriptorStream::DescriptorStream(asio::io_context& io, std::size_t wholeRead)
    : descriptor_(io), wholeRead_(wholeRead) {}

std::error_code DescriptorStream::Assign(int fd) {
  Close();
  std::error_code error;
  descriptor_.assign(fd, error);
  if (error) {
    ::close(fd);
    return error;
  }
  descriptor_.non_blocking(true, error);
  if (error) Close();
  return error;
}

void DescriptorStream::Close() {
  std::error_code ignored;
  descriptor_.close(ignored);
}

void DescriptorStream::CancelWaits() {
  std::error_code ignored;
  descriptor_.cancel(ignored);
}

Transfer DescriptorStream::Read(std::span<std::byte> into) {
  for (;;) {
    const ssize_t count = ::read(descriptor_.native_handle(), into.data(), into.size());
    if (count > 0) {
      const auto bytes = static_cast<std::size_t>(count);
      return {bytes, Emptied(bytes, into.size()), {}};
    }
    if (count == 0) return {0, false, asio::error::eof};
    if (errno == EINTR) continue;
    if (WouldBlock()) return {0, true, {}};
    return {0, false, LastError()};
  }
}

// After a whole read the descriptor is asked what it still holds, and an
// empty one is waited for like any other: reading it would wait inside the
// kernel (a pty master's read waits for the worker that refills its line
// discipline), and that wait would hold up every other bridge of the hub.
bool DescriptorStream::Emptied(std::size_t got, std::size_t asked) {
  if (got < std::min(asked, wholeRead_)) return true;
  if (got == asked) return false;  // the caller's room ran out first: the rest is read next time
  int queued = 0;
  return ::ioctl(descriptor_.native_handle(), FIONREAD, &queued) == 0 && queued == 0;
}

Transfer DescriptorStream::Write(std::span<const std::byte> from) {
  for (;;) {
    const ssize_t count = ::write(descriptor_.native_handle(), from.data(), from.size());
    if (count >= 0) {
      const auto bytes = static_cast<std::size_t>(count);
      // A non-blocking write that takes less than offered has filled the sink.
      return {bytes, bytes < from.size(), {}};
    }
    if (errno == EINTR) continue;
    if (WouldBlock()) return {0, true, {}};
    return {0, false, LastError()};
  }
}

void DescriptorStream::AwaitReadable(const Wake& wake) {
  Await(reading_, asio::posix::descriptor_base::wait_read, wake);
}

void DescriptorStream::AwaitWritable(const Wake& wake) {
  Await(writing_, asio::posix::descriptor_base::wait_write, wake);
}

// asio re-arms the descriptor's interest on each wait, so a wait finds a
// descriptor that is ready already: the pump never needs a failing call first.
void DescriptorStream::Await(Waiting& waiting, asio::posix::descriptor_base::wait_type type, const Wake& wake) {
  waiting.wake = &wake;
  if (std::exchange(waiting.underWay, true)) return;
  descriptor_.async_wait(type, [&waiting](const std::error_code& error) {
    waiting.underWay = false;
    (*waiting.wake)(error);
  });
}

}  // namespace brisko::hub
