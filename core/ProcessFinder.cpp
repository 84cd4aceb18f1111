#include "ProcessFinder.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "UniqueFd.h"

namespace brisko {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long an ended hub may take to leave before it is killed, and how long
// the kill may take to show. The start flow starts a new hub right after,
// and the new one cannot claim ports that the old one still holds.
constexpr std::chrono::milliseconds kTermGrace{2000};
constexpr std::chrono::milliseconds kKillGrace{1000};

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool ImageMatches(std::string_view image, std::string_view exeName) {
  if (image.empty()) return false;
  const auto slash = image.rfind('/');
  const std::string_view fileName = slash == std::string_view::npos ? image : image.substr(slash + 1);
  return EqualIgnoringAsciiCase(fileName, exeName) || EqualIgnoringAsciiCase(image, exeName);
}

std::optional<std::uint32_t> PidOf(const std::string& entryName) {
  if (entryName.empty() || entryName.size() > 9) return std::nullopt;
  std::uint32_t pid = 0;
  for (const char c : entryName) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return pid == 0 ? std::nullopt : std::optional(pid);
}

bool OwnedByUs(const fs::path& processDir) {
  struct stat info {};
  return ::stat(processDir.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

// A process whose state cannot be read has gone meanwhile.
bool IsZombieOrGone(const fs::path& processDir) {
  std::ifstream file(processDir / "stat");
  std::string line;
  if (!std::getline(file, line)) return true;
  // The name in parentheses may hold blanks and parentheses itself; the state follows the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

// The executable's path, or where that link cannot be read, the first
// argument. Never "comm": the kernel cuts it to 15 characters.
std::string ImageOf(const fs::path& processDir) {
  std::error_code error;
  std::string exe = fs::read_symlink(processDir / "exe", error).string();
  if (!error) {
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    return exe;
  }
  std::ifstream cmdline(processDir / "cmdline", std::ios::binary);
  std::string first;
  std::getline(cmdline, first, '\0');
  return first;
}

bool IsLiveProcessNamed(const fs::path& processDir, std::string_view exeName) {
  return OwnedByUs(processDir) && !IsZombieOrGone(processDir) && ImageMatches(ImageOf(processDir), exeName);
}

bool SendSignal(const UniqueFd& pidfd, int signal) {
  // ESRCH: the process has ended already, which is what was asked.
  return ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0U) == 0 || errno == ESRCH;
}

// Whether the process ends within `grace`. A pidfd turns readable when its
// process has ended, also for a process that is not our child.
bool EndsWithin(const UniqueFd& pidfd, std::chrono::milliseconds grace) {
  const auto deadline = Clock::now() + grace;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd watch{pidfd.get(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::max(left.count(), std::chrono::milliseconds::rep{0})));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool EndProcess(std::uint32_t pid, std::string_view exeName) {
  // Signals go through a pidfd, so a process id reused meanwhile is never hit:
  // once the pidfd is open, it names this one process. The process behind
  // the id is checked again after the open, as the id may have been reused
  // between the scan and the open.
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U)));
  if (!pidfd.valid() || !IsLiveProcessNamed(fs::path("/proc") / std::to_string(pid), exeName)) return false;
  if (!SendSignal(pidfd, SIGTERM)) return false;
  if (EndsWithin(pidfd, kTermGrace)) return true;
  return SendSignal(pidfd, SIGKILL) && EndsWithin(pidfd, kKillGrace);
}

}  // namespace

std::uint32_t FindProcessByName(std::string_view exeName, const std::string& procRoot) {
  std::error_code error;
  fs::directory_iterator entries(procRoot, error);
  std::uint32_t first = 0;
  // Entries vanish while they are read; an error ends the scan with what it found.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const auto pid = PidOf(entries->path().filename().string());
    if (!pid || (first != 0 && *pid >= first)) continue;
    if (IsLiveProcessNamed(entries->path(), exeName)) first = *pid;
  }
  return first;
}

bool CheckHubProcess(bool terminate, std::string_view hubName) {
  const std::uint32_t pid = FindProcessByName(hubName);
  if (pid == 0) return false;
  return !terminate || EndProcess(pid, hubName);
}

}  // namespace brisko
