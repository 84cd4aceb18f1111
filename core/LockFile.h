#pragma once
// An exclusive lock held on a lock file of our own, for as long as its
// descriptor stays open (flock: released when the descriptor closes, also
// when the process dies).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "UniqueFd.h"

namespace brisko {

// Opens the lock file at `path`, creating it (mode 0600) and its folder when
// missing, as every file of ours is opened (SafeFile.h): never through a
// link in its place, and only when it is a regular file of this user in a
// folder of this user, so that a planted file can neither be written nor
// hold our writers up. Throws PlantedFileError "cannot open <path>: <what
// stands there>; remove it", or std::system_error "cannot ...: <OS text>".
UniqueFd OpenLockFile(const std::string& path);

// OpenLockFile, then waits until the exclusive lock is ours, for at most
// `bound`: a holder that never lets go (a process stopped with Ctrl-Z, or
// hung) must not hold every other writer up for good. Throws as
// OpenLockFile, std::system_error "cannot lock <path>: <OS text>", or, once
// the bound has passed, std::runtime_error "cannot lock <path>: process
// <pid> (<program>, stopped) has held it for over <n> s; ...".
UniqueFd LockExclusively(const std::string& path, std::chrono::milliseconds bound);

// The process that holds the flock() lock on the file (`device`, `inode`)
// in `procLocks`, the text of /proc/locks; nullopt when none is listed.
std::optional<pid_t> FlockHolderIn(std::string_view procLocks, dev_t device, ino_t inode);

}  // namespace brisko
