#pragma once
// A handle on one running process (a pidfd), and ending a process through it.
//
// Once open, the handle names that one process for its whole life: a signal
// sent through it can never reach another process that later gets the same
// id. Whoever opens one by id must prove afterwards that the process behind
// the id is still the one meant (e.g. it still holds a lock or a pipe that
// only that process holds), since the id may have been reused before the
// open. The handle turns readable once the process has ended (also for a
// process that is not our child), and by then its descriptors and locks have
// been released.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "UniqueFd.h"

namespace brisko {

class ProcessHandle {
 public:
  // How long an ended process may take to leave before it is killed, and how
  // long the kill may take to show. A hub being replaced must let go of its
  // ports before the new one claims them.
  static constexpr std::chrono::milliseconds kTermGrace{2000};
  static constexpr std::chrono::milliseconds kKillGrace{1000};

  // The handle on process `pid`; nullopt when there is no such process (or
  // it cannot be opened).
  static std::optional<ProcessHandle> Open(pid_t pid);

  pid_t pid() const { return pid_; }
  // Readable once the process has ended; for event loops (QSocketNotifier, poll).
  int fd() const { return fd_.get(); }

  // Sends `signal`; true also when the process has ended already.
  bool Signal(int signal) const;
  // Whether the process ends within `grace` (0: whether it has ended).
  bool EndsWithin(std::chrono::milliseconds grace) const;
  // SIGTERM, up to kTermGrace, then SIGKILL, up to kKillGrace: whether it is gone.
  bool End() const;

 private:
  ProcessHandle(pid_t pid, UniqueFd fd) : pid_(pid), fd_(std::move(fd)) {}

  pid_t pid_;
  UniqueFd fd_;
};

// Whether the /proc entry `processDir` is a process of the current user that
// has not ended (a zombie has). A process whose entry cannot be read has gone.
bool IsLiveProcessOfOurs(const std::filesystem::path& processDir);

}  // namespace brisko
