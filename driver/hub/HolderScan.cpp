/*
 * Walks a process tree laid out like /proc and compares the link target of each listed descriptor
 * with the wanted paths. The result map is filled with those paths first, so it doubles as the
 * lookup table and keeps an empty list for a path without a match. Sorting comes last, once the
 * scan has ended.
 */
#include "HolderScan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace brisko::hub {

namespace {

namespace fs = std::filesystem;

// "1234" gives a process id; "self", "12a" and a number too large for long give nothing.
std::optional<pid_t> PidOf(const std::string& name) {
  if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  try {
    return static_cast<pid_t>(std::stol(name));
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

// The file name of the executable (the kernel's short name is cut to 15
// characters), else that short name for a process whose executable we may
// not read.
std::string ProgramOf(const fs::path& process) {
  std::error_code error;
  const fs::path exe = fs::read_symlink(process / "exe", error);
  if (!error && !exe.filename().empty()) return exe.filename().string();
  std::ifstream comm(process / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::map<std::string, std::vector<PortHolder>> FindHolders(const std::vector<std::string>& paths,
                                                           const std::string& procRoot) {
  std::map<std::string, std::vector<PortHolder>> holders;
  for (const auto& path : paths) holders[path];
  std::error_code error;
  for (const auto& process : fs::directory_iterator(procRoot, error)) {
    const auto pid = PidOf(process.path().filename().string());
    if (!pid) continue;
    // A process whose fd folder cannot be opened yields an empty range, and the scan goes on with
    // the next one.
    std::error_code unreadable;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", unreadable)) {
      std::error_code gone;
      const auto target = fs::read_symlink(fd.path(), gone);
      if (gone) continue;
      const auto found = holders.find(target.string());
      if (found == holders.end()) continue;
      auto& list = found->second;
      // The descriptors of one process are read in a row, so a look at the last entry is enough: a
      // process with the path open as 0, 1 and 2 is listed once.
      if (list.empty() || list.back().pid != *pid) list.push_back(PortHolder{*pid, ProgramOf(process.path())});
    }
  }
  for (auto& [path, list] : holders) std::ranges::sort(list, {}, &PortHolder::pid);
  return holders;
}

}  // namespace brisko::hub
