#pragma once
// An exclusive lock held on a lock file of our own, for as long as its
// descriptor stays open (flock: released when the descriptor closes, also
// when the process dies).

#include <string>

#include "UniqueFd.h"

namespace brisko {

// Opens the lock file at `path`, creating it (mode 0600) and its folder when
// missing, as every file of ours is opened (SafeFile.h): never through a
// link in its place, and only when it is a regular file of this user in a
// folder of this user, so that a planted file can neither be written nor
// hold our writers up. Throws PlantedFileError "cannot open <path>: <what
// stands there>; remove it", or std::system_error "cannot ...: <OS text>".
UniqueFd OpenLockFile(const std::string& path);

// OpenLockFile, then waits until the exclusive lock is ours. Throws as
// OpenLockFile, or std::system_error "cannot lock <path>: <OS text>".
UniqueFd LockExclusively(const std::string& path);

}  // namespace brisko
