#pragma once
// A program that the benchmark starts and owns: a relay, a tool, a window.
//
// Started from an argument vector as every program of ours is (core/Spawn.h:
// no shell, a session of its own), with the given environment added to
// ours, standard input on /dev/null and its output appended to a log file.
// The owner ends it (SIGTERM, then SIGKILL after 2 s) and reaps it; only
// processes started here are ever signalled.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Spawn.h"

namespace brisko::bench {

struct ChildOptions {
  std::map<std::string, std::string> environment;  // added to or replacing ours
  std::string workingDir;                          // empty: ours
  std::string logFile = "/dev/null";               // standard output and error
  std::optional<int> cpu;                          // pinned from its first instruction
  std::optional<int> passFd;                       // one of ours, handed over as descriptor 3
};

class ChildProcess {
 public:
  // argv[0] without a slash is looked up on PATH. Throws std::system_error
  // "cannot start <program>: ..." when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options);
  ChildProcess(ChildProcess&&) noexcept = default;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }
  // -1 once it has been reaped.
  pid_t pid() const { return child_.pid(); }
  // True once it has ended (it is reaped then).
  bool Ended();
  // Waits for its own end; StatusNumber of it (minus the signal when killed).
  int Wait();
  // Ends it now and reaps it.
  void Stop();

 private:
  brisko::ChildProcess child_;
};

// Pins the calling thread to `cpu` until the guard goes (when `cpu` is set).
class CpuPin {
 public:
  explicit CpuPin(std::optional<int> cpu);
  ~CpuPin();
  CpuPin(const CpuPin&) = delete;
  CpuPin& operator=(const CpuPin&) = delete;

 private:
  bool pinned_ = false;
  std::vector<unsigned char> saved_;  // the cpu_set_t as it was
};

// The CPUs that this process may run on, lowest first.
std::vector<int> AllowedCpus();

}  // namespace brisko::bench
