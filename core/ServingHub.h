#pragma once
// Finding and ending the hub that serves one ports folder, and no other
// process: not a hub of another folder, not a program that merely has the
// hub's name.
//
// The serving hub is the holder of the write lock on the folder's lock file
// (HubLockFile.h), as the kernel names it, provided that it is a live
// process of this user. The handle on it is opened first and the lock asked
// about again afterwards: a holder that still holds the lock after the open
// is the process that the handle names, even if its id was reused before.

#include <sys/types.h>

#include <optional>
#include <string>

#include "ProcessHandle.h"

namespace brisko {

// The process id of the hub that serves `portsFolder`, or nullopt.
std::optional<pid_t> FindServingHub(const std::string& portsFolder);

// A handle on the hub that serves `portsFolder` (to follow it, or end it),
// or nullopt.
std::optional<ProcessHandle> OpenServingHub(const std::string& portsFolder);

enum class HubEnding {
  NoHub,      // none served the folder
  Ended,      // it served, and has ended
  StillThere  // it could not be ended
};

// Ends the hub that serves `portsFolder`: SIGTERM, up to 2 s, then SIGKILL
// (ProcessHandle::End). The hub removes its ports on SIGTERM; after a kill
// its keeper does.
HubEnding EndServingHub(const std::string& portsFolder);

}  // namespace brisko
