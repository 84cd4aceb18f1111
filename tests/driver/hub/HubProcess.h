#pragma once
// A brisko-hub started by a test, from an argument vector and an environment.
//
// Its stderr goes to a file the test can read, or to a descriptor the test
// gives (a pipe nobody reads, a stopped terminal), with its log file read
// in its place. The process is our unreaped
// child until Wait() reaps it, so its id cannot be reused meanwhile: the
// destructor's SIGKILL can only reach this hub.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brisko::hub::test {

using namespace std::chrono_literals;

class HubProcess {
 public:
  HubProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
             std::string stderrPath);
  // Stderr to `stderrFd`; Stderr() reads `logPath` (the hub's log file).
  HubProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment, int stderrFd,
             std::string logPath);
  ~HubProcess();
  HubProcess(const HubProcess&) = delete;
  HubProcess& operator=(const HubProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int number) const;
  // Stops it (SIGSTOP) and waits until it is stopped: what happens until
  // SIGCONT reaches it in one turn of its loop. False if it did not stop.
  bool Pause() const;
  // The exit status once it exited within `limit`; -1 - signal when killed;
  // nullopt while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds limit = 5s);
  std::string Stderr() const;
  // Resident memory in KiB, from /proc.
  long RssKib() const;

 private:
  // `stderrFd` below 0: stderr to stderrPath_.
  void Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment, int stderrFd);

  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string stderrPath_;
};

}  // namespace brisko::hub::test
