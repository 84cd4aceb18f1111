#include "ServingHub.h"

#include <exception>
#include <filesystem>

#include "HubLockFile.h"

namespace brisko {

namespace {

std::optional<pid_t> ServingPid(const HubLockFile& lockFile) {
  const auto holder = lockFile.Holder();
  if (!holder || !holder->serving || holder->pid <= 0) return std::nullopt;
  return holder->pid;
}

}  // namespace

std::optional<ProcessHandle> OpenServingHub(const std::string& portsFolder) {
  std::optional<HubLockFile> lockFile;
  try {
    lockFile = HubLockFile::Open(portsFolder, HubLockFile::Mode::ReadOnly);
  } catch (const std::exception&) {
    // A lock file that is not ours proves nothing: no hub of ours serves there.
    return std::nullopt;
  }
  if (!lockFile) return std::nullopt;
  const auto pid = ServingPid(*lockFile);
  if (!pid) return std::nullopt;
  auto process = ProcessHandle::Open(*pid);
  // Still the holder after the handle's open: the handle names the holder.
  if (!process || ServingPid(*lockFile) != pid) return std::nullopt;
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
