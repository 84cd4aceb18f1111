#include "LockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AtomicFile.h"
#include "DescriptorIo.h"
#include "SafeFile.h"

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

// The fields of a line of /proc/locks, apart by blanks.
std::vector<std::string_view> FieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = line.find_first_not_of(' '); start != std::string_view::npos;
       start = line.find_first_not_of(' ', start)) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = end;
  }
  return fields;
}

// The holder on one line of /proc/locks, when it is a held flock() lock of
// `file` ("<maj>:<min>:<inode>"): "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0
// EOF". A waiter's line has "->" after the number; a line may be cut short,
// as the file changes while it is read.
std::optional<pid_t> FlockHolderOnLine(std::string_view line, std::string_view file) {
  const std::vector<std::string_view> fields = FieldsOf(line);
  constexpr std::size_t kPid = 4;
  constexpr std::size_t kFile = 5;
  if (fields.size() <= kFile || !fields[0].ends_with(':') || fields[1] != "FLOCK" || fields[kFile] != file) {
    return std::nullopt;
  }
  const std::string_view pidText = fields[kPid];
  pid_t pid = 0;
  const auto [rest, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  // Only as the kernel writes it ("%d"): "0658" or "+5" is no process field.
  if (error != std::errc() || rest != pidText.data() + pidText.size() || std::to_string(pid) != pidText) {
    return std::nullopt;
  }
  return pid;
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
    if (TryFlock(lock.get(), path)) return lock;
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
  while (!procLocks.empty()) {
    const std::size_t end = procLocks.find('\n');
    const std::string_view line = procLocks.substr(0, end);
    procLocks.remove_prefix(end == std::string_view::npos ? procLocks.size() : end + 1);
    if (const auto holder = FlockHolderOnLine(line, file)) return holder;
  }
  return std::nullopt;
}

}  // namespace brisko
