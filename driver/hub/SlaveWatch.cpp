#include "SlaveWatch.h"

#include <cerrno>
#include <system_error>

namespace brisko::hub {

namespace {

int OpenInotify(const std::string& slavePath, const std::string& portName) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot watch " + slavePath + " for " + portName);
  }
  return fd;
}

}  // namespace

SlaveWatch::SlaveWatch(asio::io_context& io, const std::string& slavePath, const std::string& portName)
    : inotify_(io, OpenInotify(slavePath, portName)) {
  if (::inotify_add_watch(inotify_.native_handle(), slavePath.c_str(), IN_OPEN) < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot watch " + slavePath + " for " + portName);
  }
}

void SlaveWatch::Start(std::function<void()> onOpened) {
  onOpened_ = std::move(onOpened);
  Wait();
}

void SlaveWatch::Stop() {
  onOpened_ = nullptr;
  std::error_code ignored;
  inotify_.cancel(ignored);
}

void SlaveWatch::Wait() {
  inotify_.async_read_some(asio::buffer(events_), [this](const std::error_code& error, std::size_t) {
    // operation_aborted after Stop() is the deliberate end, not a failure.
    if (error || !onOpened_) return;
    onOpened_();
    Wait();
  });
}

}  // namespace brisko::hub
