#include "ServingHub.h"

#include <exception>
#include <filesystem>

#include "HubLockFile.h"

namespace brisko {

namespace {

std::optional<pid_t> ServingPid(int lockFd) {
  const auto holder = FindLockHolder(lockFd);
  if (!holder || !holder->serving || holder->pid <= 0) return std::nullopt;
  return holder->pid;
}

}  // namespace

std::optional<ProcessHandle> OpenServingHub(const std::string& portsFolder) {
  UniqueFd lockFd;
  try {
    lockFd = OpenHubLockFile(HubLockPath(portsFolder), LockOpen::ReadOnly);
  } catch (const std::exception&) {
    // No lock file, or one that proves nothing: no hub of ours serves there.
    return std::nullopt;
  }
  const auto pid = ServingPid(lockFd.get());
  if (!pid) return std::nullopt;
  auto process = ProcessHandle::Open(*pid);
  // Still the holder after the handle's open: the handle names the holder.
  if (!process || ServingPid(lockFd.get()) != pid) return std::nullopt;
  if (!IsLiveProcessOfOurs(std::filesystem::path("/proc") / std::to_string(*pid))) return std::nullopt;
  return process;
}

std::optional<pid_t> FindServingHub(const std::string& portsFolder) {
  const auto process = OpenServingHub(portsFolder);
  if (!process) return std::nullopt;
  return process->pid();
}

HubEnding EndServingHub(const std::string& portsFolder) {
  const auto process = OpenServingHub(portsFolder);
  if (!process) return HubEnding::NoHub;
  return process->End() ? HubEnding::Ended : HubEnding::StillThere;
}

}  // namespace brisko
