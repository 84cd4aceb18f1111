/*
 * Ends a process through its pidfd and judges from /proc whether one is still alive. End sends
 * SIGTERM and waits, then falls back to SIGKILL with a second wait; both waits poll the same
 * descriptor. The /proc check is separate and goes by path, so it says nothing about which process
 * a handle names.
 */
#include "ProcessHandle.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

namespace brisko {

namespace {

using Clock = std::chrono::steady_clock;

bool OwnedByUs(const std::filesystem::path& processDir) {
  struct stat info {};
  return ::stat(processDir.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

bool IsZombieOrGone(const std::filesystem::path& processDir) {
  std::ifstream file(processDir / "stat");
  std::string line;
  if (!std::getline(file, line)) return true;
  // The name in parentheses may hold blanks and parentheses itself; the state follows the last ')'.
  const auto close = line.rfind(')');
  // In "42 (a) b) S 1" the last ')' is followed by a blank and then the state, S. A line cut short
  // before the state counts as gone.
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

std::optional<ProcessHandle> ProcessHandle::Open(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)));
  if (!fd.valid()) return std::nullopt;
  return ProcessHandle(pid, std::move(fd));
}

bool ProcessHandle::Signal(int signal) const {
  // ESRCH: the process has ended already, which is what was asked.
  return ::syscall(SYS_pidfd_send_signal, fd_.get(), signal, nullptr, 0U) == 0 || errno == ESRCH;
}

bool ProcessHandle::EndsWithin(std::chrono::milliseconds grace) const {
  // Fixed once, so that a wait resumed after a signal gets only the time left, not the whole grace
  // again.
  const auto deadline = Clock::now() + grace;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd watch{fd_.get(), POLLIN, 0};
    // The clamp matters: poll takes a negative timeout as no limit, so a deadline just passed
    // would wait forever. Zero still checks once.
    const int ready = ::poll(&watch, 1, static_cast<int>(std::max(left.count(), std::chrono::milliseconds::rep{0})));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool ProcessHandle::End() const {
  if (!Signal(SIGTERM)) return false;
  if (EndsWithin(kTermGrace)) return true;
  return Signal(SIGKILL) && EndsWithin(kKillGrace);
}

bool IsLiveProcessOfOurs(const std::filesystem::path& processDir) {
  return OwnedByUs(processDir) && !IsZombieOrGone(processDir);
}

}  // namespace brisko
