#pragma once
// A brisko-hub started by a test, from an argument vector and an environment
// added to ours (core/Spawn.h). Its stderr goes to a file the test can read,
// or to a descriptor the test gives (a pipe nobody reads), with its log file
// read in its place.
// The process is our unreaped child until Wait() reaps it, so its id cannot
// be reused meanwhile: the destructor's SIGKILL can only reach this hub.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Spawn.h"

namespace brisko::hub::test {

using namespace std::chrono_literals;

class HubProcess {
 public:
  HubProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
             std::string stderrPath);
  // Stderr to `stderrFd`; Stderr() reads `logPath` (the hub's log file).
  HubProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment, int stderrFd,
             std::string logPath);

  pid_t pid() const { return pid_; }
  void Signal(int number) const;
  // Stops it (SIGSTOP) and waits until it is stopped: what happens until
  // SIGCONT reaches it in one turn of its loop. False if it did not stop.
  bool Pause() const;
  // Its end once it ended within `limit`, as StatusNumber tells it (minus
  // the signal when killed); nullopt while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds limit = 5s);
  std::string Stderr() const;
  // Resident memory in KiB, from /proc.
  long RssKib() const;

 private:
  std::string stderrPath_;
  ChildProcess child_;
  pid_t pid_;  // also once reaped, for the messages that name it
};

}  // namespace brisko::hub::test
