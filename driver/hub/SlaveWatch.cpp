/*
 * Calls a port's callback when its slave device is opened, using one inotify descriptor for all
 * ports. Add ties a watch descriptor to a callback, and the Registration it returns removes both
 * when destroyed. Start begins a chain of reads in which each batch is dispatched before the next
 * read, until an error or Stop ends it.
 */
#include "SlaveWatch.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

namespace brisko::hub {

namespace {

int OpenInotify() {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot watch the ports");
  return fd;
}

}  // namespace

// The moved-from registration is left with -1, so its destructor does not remove the watch that
// now belongs to this one.
SlaveWatch::Registration::Registration(Registration&& other) noexcept
    : watch_(other.watch_), descriptor_(std::exchange(other.descriptor_, -1)) {}

// Reaches back into the SlaveWatch, which therefore has to outlive its registrations.
SlaveWatch::Registration::~Registration() {
  if (descriptor_ >= 0) watch_->Remove(descriptor_);
}

SlaveWatch::SlaveWatch(asio::io_context& io) : inotify_(io, OpenInotify()) {}

SlaveWatch::Registration SlaveWatch::Add(const std::string& slavePath, const std::string& portName,
                                         std::function<void()> onOpened) {
  // inotify returns the same descriptor for a file already watched, so each slave may be
  // registered only once at a time: a second Add would replace the first callback.
  const int descriptor = ::inotify_add_watch(inotify_.native_handle(), slavePath.c_str(), IN_OPEN);
  if (descriptor < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot watch " + slavePath + " for " + portName);
  }
  onOpened_[descriptor] = std::move(onOpened);
  return {*this, descriptor};
}

void SlaveWatch::Remove(int descriptor) {
  onOpened_.erase(descriptor);
  ::inotify_rm_watch(inotify_.native_handle(), descriptor);
}

void SlaveWatch::Start() { Wait(); }

void SlaveWatch::Stop() {
  stopped_ = true;
  std::error_code ignored;
  inotify_.cancel(ignored);
}

void SlaveWatch::Wait() {
  inotify_.async_read_some(asio::buffer(events_), [this](const std::error_code& error, std::size_t bytes) {
    // operation_aborted after Stop() is the deliberate end, not a failure.
    if (error || stopped_) return;
    Dispatch(bytes);
    // The next read reuses events_, so it starts only after Dispatch is done with the buffer. A
    // callback may have called Stop, hence the second check.
    if (!stopped_) Wait();
  });
}

// Each port is called once per batch, however many of its opens the batch holds.
void SlaveWatch::Dispatch(std::size_t bytes) {
  std::set<int> opened;
  bool overflowed = false;
  for (std::size_t at = 0; at + sizeof(inotify_event) <= bytes;) {
    inotify_event event{};
    // Copied out because a record in the byte buffer need not be aligned for the struct. Records
    // vary in length: the step is the header plus the `len` bytes of name after it.
    std::memcpy(&event, events_.data() + at, sizeof event);
    if ((event.mask & IN_Q_OVERFLOW) != 0) overflowed = true;
    if ((event.mask & IN_OPEN) != 0) opened.insert(event.wd);
    at += sizeof(inotify_event) + event.len;
  }
  if (overflowed) {
    // An overflow means that events were lost, and not whose, so every port is called; a callback
    // may thus run without an open.
    for (const auto& [descriptor, onOpened] : onOpened_) opened.insert(descriptor);
  }
  for (const int descriptor : opened) {
    // A callback may end a bridge and with it its registration: look each one up afresh.
    if (const auto found = onOpened_.find(descriptor); found != onOpened_.end() && !stopped_) found->second();
  }
}

}  // namespace brisko::hub
