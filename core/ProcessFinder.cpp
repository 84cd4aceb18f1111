#include "ProcessFinder.h"

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "ProcessHandle.h"

namespace brisko {

namespace {

namespace fs = std::filesystem;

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
  return IsLiveProcessOfOurs(processDir) && ImageMatches(ImageOf(processDir), exeName);
}

bool EndProcess(std::uint32_t pid, std::string_view exeName) {
  // Signals go through a pidfd, so a process id reused meanwhile is never hit:
  // once the pidfd is open, it names this one process. The process behind
  // the id is checked again after the open, as the id may have been reused
  // between the scan and the open.
  const auto process = ProcessHandle::Open(static_cast<pid_t>(pid));
  return process && IsLiveProcessNamed(fs::path("/proc") / std::to_string(pid), exeName) && process->End();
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
