#include "LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "AtomicFile.h"
#include "SafeFile.h"
#include "SystemError.h"

namespace brisko {

namespace {

using std::chrono::milliseconds;

// Short first, as the writers hold the lock for milliseconds; never longer
// than a blink, so that a waiter does not lose its turn for long.
constexpr milliseconds kFirstPause{1};
constexpr milliseconds kLongestPause{20};

std::string ReadProcFile(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {};
  try {
    return ReadWhole(fd, path);
  } catch (const std::system_error&) {
    return {};  // the process ended meanwhile: nothing more to tell of it
  }
}

// "process 1234 (/usr/lib/brisko/brisko, stopped)", as much as /proc tells.
std::string DescribeProcess(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string text = "process " + std::to_string(pid);
  std::array<char, 4096> exe{};
  const ssize_t length = ::readlink((proc + "/exe").c_str(), exe.data(), exe.size() - 1);
  std::string details = length > 0 ? std::string(exe.data(), static_cast<std::size_t>(length)) : "";
  // The state follows the last ')' of the name in /proc/<pid>/stat: "T" is stopped.
  const std::string stat = ReadProcFile(proc + "/stat");
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd != std::string::npos && nameEnd + 2 < stat.size() &&
      (stat[nameEnd + 2] == 'T' || stat[nameEnd + 2] == 't')) {
    details += details.empty() ? "stopped" : ", stopped";
  }
  return details.empty() ? text : text + " (" + details + ")";
}

std::string HolderOf(const UniqueFd& lock) {
  struct stat info {};
  if (::fstat(lock.get(), &info) != 0) return "another process";
  const auto holder = FlockHolderIn(ReadProcFile("/proc/locks"), info.st_dev, info.st_ino);
  return holder && *holder > 0 ? DescribeProcess(*holder) : "another process";
}

[[noreturn]] void ThrowHeldTooLong(const std::string& path, const UniqueFd& lock, milliseconds bound) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound).count();
  throw std::runtime_error("cannot lock " + path + ": " + HolderOf(lock) + " has held it for over " +
                           std::to_string(seconds) +
                           " s; if that program is stopped, continue it (fg) or end it, then try again");
}

}  // namespace

UniqueFd OpenLockFile(const std::string& path) { return OpenOwnFile(path, O_RDWR | O_CREAT); }

UniqueFd LockExclusively(const std::string& path, milliseconds bound) {
  UniqueFd lock = OpenLockFile(path);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (milliseconds pause = kFirstPause;; pause = std::min(pause * 2, kLongestPause)) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) ThrowSystemError("lock " + path);
    if (std::chrono::steady_clock::now() >= deadline) ThrowHeldTooLong(path, lock, bound);
    std::this_thread::sleep_for(pause);
  }
}

std::optional<pid_t> FlockHolderIn(std::string_view procLocks, dev_t device, ino_t inode) {
  const std::string file = [&] {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%02x:%02x:%llu", ::major(device), ::minor(device),
                  static_cast<unsigned long long>(inode));
    return std::string(text.data());
  }();
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
  while (!procLocks.empty()) {
    const std::size_t end = procLocks.find('\n');
    const std::string_view line = procLocks.substr(0, end);
    procLocks.remove_prefix(end == std::string_view::npos ? procLocks.size() : end + 1);
    if (line.find("->") != std::string_view::npos || line.find(" FLOCK ") == std::string_view::npos) continue;
    const std::size_t at = line.find(" " + file + " ");
    if (at == std::string_view::npos) continue;
    const std::size_t pidStart = line.rfind(' ', at - 1);
    if (pidStart == std::string_view::npos) continue;
    const std::string_view pidText = line.substr(pidStart + 1, at - pidStart - 1);
    pid_t pid = 0;
    const auto [rest, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (error == std::errc() && rest == pidText.data() + pidText.size()) return pid;
  }
  return std::nullopt;
}

}  // namespace brisko
