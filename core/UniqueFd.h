#pragma once
// A move-only owner of one file descriptor, and a close-on-exec pipe of two.
//
// The destructor closes it and never throws; a moved-from owner holds -1.
// close() is deliberately not retried on EINTR: on Linux the descriptor is
// gone whatever close() reports, and a retry could close a descriptor that
// another part of the program has just been given.

#include <utility>

namespace brisko {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes the owned descriptor (if any) and takes `fd` instead.
  void Reset(int fd = -1) noexcept;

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

}  // namespace brisko
