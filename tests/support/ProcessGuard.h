#pragma once
// Helpers for tests that start real processes.
//
// ProcessGuard ends, when the test is done, a process that the test started.
// It signals through a pidfd opened while the process is known to be the
// test's own, so a process id reused meanwhile is never hit; it never ends
// anything by name.

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "UniqueFd.h"

namespace brisko::test {

class ProcessGuard {
 public:
  explicit ProcessGuard(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U))) {}
  ~ProcessGuard() {
    if (pidfd_.valid()) ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0U);
  }
  ProcessGuard(ProcessGuard&&) = default;
  ProcessGuard& operator=(ProcessGuard&&) = delete;
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;

  pid_t pid() const { return pid_; }

  // Whether the process has not ended; a zombie has ended.
  bool Running() const {
    pollfd watch{pidfd_.get(), POLLIN, 0};
    return pidfd_.valid() && ::poll(&watch, 1, 0) == 0;
  }

 private:
  pid_t pid_;
  UniqueFd pidfd_;
};

// Checks `done` every 10 ms until it holds or `limit` has passed; whether it held.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace brisko::test
