/*
 * Sums CPU time and context switches over a process's threads, then over several processes for
 * relays that have more than one. These counters only make sense as differences: read before and
 * after the load, then subtract with operator-. Memory is handled per process, and a peak is
 * carried over, not subtracted.
 */
#include "ProcessStats.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "ProcStatus.h"

namespace brisko::bench {

namespace {

namespace fs = std::filesystem;

std::uint64_t ReadSchedulerNs(const fs::path& task) {
  std::ifstream file(task / "schedstat");
  std::uint64_t ns = 0;
  // One check covers both a file that did not open and one without a leading number.
  if (!(file >> ns)) throw std::runtime_error("cannot read " + (task / "schedstat").string());
  return ns;
}

}  // namespace

ProcessStats ReadProcessStats(pid_t pid) {
  const fs::path process = fs::path("/proc") / std::to_string(pid);
  ProcessStats stats;
  std::error_code error;
  // Given an error code, the iterator for a vanished process comes out empty instead of throwing;
  // the check after the loop then names the pid.
  for (const auto& task : fs::directory_iterator(process / "task", error)) {
    stats.cpuNs += ReadSchedulerNs(task.path());
    stats.voluntarySwitches += ProcStatusValue((task.path() / "status").string(), "voluntary_ctxt_switches");
    stats.involuntarySwitches += ProcStatusValue((task.path() / "status").string(), "nonvoluntary_ctxt_switches");
  }
  if (error) throw std::runtime_error("process " + std::to_string(pid) + " is gone: " + error.message());
  stats.peakRssKiB = ReadPeakRssKiB(pid);
  return stats;
}

ProcessStats ReadProcessStats(const std::vector<pid_t>& pids) {
  ProcessStats total;
  for (const pid_t pid : pids) {
    const ProcessStats one = ReadProcessStats(pid);
    total.cpuNs += one.cpuNs;
    total.voluntarySwitches += one.voluntarySwitches;
    total.involuntarySwitches += one.involuntarySwitches;
    // The processes may peak at different times, so this sum is an upper bound of their joint
    // peak.
    total.peakRssKiB += one.peakRssKiB;
  }
  return total;
}

std::uint64_t ReadPeakRssKiB(pid_t pid) { return ProcStatusValue("/proc/" + std::to_string(pid) + "/status", "VmHWM"); }

std::uint64_t ReadResidentOnceKiB(const std::vector<pid_t>& pids) {
  std::uint64_t total = 0;
  for (const pid_t pid : pids) {
    const std::string rollup = "/proc/" + std::to_string(pid) + "/smaps_rollup";
    total += ProcStatusValue(rollup, "Private_Clean") + ProcStatusValue(rollup, "Private_Dirty");
    // With private 3000 and 2000 KiB and 4000 KiB shared in each, the total is 3000 + 4000 + 2000
    // = 9000, not 13000.
    if (pid == pids.front()) total += ProcStatusValue(rollup, "Shared_Clean") + ProcStatusValue(rollup, "Shared_Dirty");
  }
  return total;
}

// The order of the operands matters: the counters are unsigned, so a negative difference would
// wrap to a huge value.
ProcessStats operator-(const ProcessStats& later, const ProcessStats& earlier) {
  return ProcessStats{later.cpuNs - earlier.cpuNs, later.voluntarySwitches - earlier.voluntarySwitches,
                      later.involuntarySwitches - earlier.involuntarySwitches, later.peakRssKiB};
}

}  // namespace brisko::bench
