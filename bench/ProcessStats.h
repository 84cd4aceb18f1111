#pragma once
// What a relay process costs, read from /proc.
//
// CPU time comes from the scheduler's nanosecond counter
// (/proc/<pid>/task/<tid>/schedstat, first field), not from clock ticks;
// context switches from each task's status. Both are summed over the live
// threads of the process, so a multi-threaded relay is counted whole (a
// thread that already ended is not). Peak RSS is the process's own VmHWM.

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace brisko::bench {

struct ProcessStats {
  std::uint64_t cpuNs = 0;
  std::uint64_t voluntarySwitches = 0;
  std::uint64_t involuntarySwitches = 0;
  std::uint64_t peakRssKiB = 0;  // VmHWM; a sum when the stats of several processes are added

  std::uint64_t switches() const { return voluntarySwitches + involuntarySwitches; }
};

// Throws std::runtime_error naming the process when it is gone or unreadable.
ProcessStats ReadProcessStats(pid_t pid);

// The sum over several processes (e.g. one relay process per bridge).
ProcessStats ReadProcessStats(const std::vector<pid_t>& pids);

// What the processes hold resident now, each page once
// (/proc/<pid>/smaps_rollup): every process's private pages, and the shared
// ones (the C and C++ libraries, the programs' text) of the first only,
// which the others map too. A sum of their RSS counts those in each; a sum
// of proportional set sizes would split them with whatever else runs on the
// machine.
std::uint64_t ReadResidentOnceKiB(const std::vector<pid_t>& pids);

// The process's peak RSS (VmHWM) alone.
std::uint64_t ReadPeakRssKiB(pid_t pid);

// Memory figures of /proc are in KiB; the report's are in MiB.
constexpr double MiBOfKiB(std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

// Counters accrued between two readings; the peak is the later one's.
ProcessStats operator-(const ProcessStats& later, const ProcessStats& earlier);

}  // namespace brisko::bench
