#pragma once
// An exclusive lock held on a lock file of our own, for as long as its
// descriptor stays open (flock: released when the descriptor closes, also
// when the process dies).

#include <string>

#include "UniqueFd.h"

namespace brisko {

// Opens the lock file at `path`, creating it (mode 0600) and its folder when
// missing. Never follows a symlink in its place, and refuses anything but a
// regular file of this user, so that a planted file can neither be written
// nor hold our writers up. Throws std::system_error "cannot open lock file
// <path>: <OS text>" or UserError naming the path and what is wrong with it.
UniqueFd OpenLockFile(const std::string& path);

// OpenLockFile, then waits until the exclusive lock is ours. Throws as
// OpenLockFile, or std::system_error "cannot lock <path>: <OS text>".
UniqueFd LockExclusively(const std::string& path);

}  // namespace brisko
