#pragma once
// A move-only owner of one file descriptor.
//
// A moved-from or empty owner holds -1. The destructor closes what it holds
// and never throws; close is not retried on EINTR, because on Linux the
// descriptor is released even when close reports EINTR.

#include <string>
#include <utility>

namespace brisko {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes what is held and takes `fd` instead.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Both ends of a pipe, each close-on-exec.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};
// Throws std::system_error "cannot create pipe: <OS text>".
Pipe MakePipe();

// Throws std::system_error "cannot <what>: <OS text>" from the current errno.
[[noreturn]] void ThrowSystemError(const std::string& what);

}  // namespace brisko
