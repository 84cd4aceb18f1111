#pragma once
// The lock file by which a hub holds the ports folder that it serves.
//
// <ports folder>/.hub.lock carries a POSIX record lock over the whole file:
//  - the hub that serves the folder holds a write lock for its whole life
//    (and writes its process id into the file, for people);
//  - a keeper that tidies up after a hub that ended holds a read lock for
//    the few moments that takes, so no hub publishes meanwhile.
// Record locks, not flock(): whoever asks who holds one (F_GETLK) takes no
// lock itself, so a look never makes a starting hub fail, and the kernel
// names the holder's process, which no stale file content can fake. They
// are not inherited by a forked child, and they are released when their
// process ends, before a pidfd of it turns readable.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "UniqueFd.h"

namespace brisko {

inline constexpr std::string_view kHubLockFileName = ".hub.lock";

std::string HubLockPath(std::string_view portsFolder);

enum class LockOpen { ReadOnly, CreateReadWrite };

// Opens the lock file without following a symlink. Throws std::system_error
// "cannot lock <path>: <OS text>" (ENOENT when ReadOnly finds none), and
// std::runtime_error "cannot lock <path>: not a file of this user" for a
// path that is not a regular file or belongs to another user: its lock
// would prove nothing.
UniqueFd OpenHubLockFile(const std::string& path, LockOpen mode);

struct LockHolder {
  pid_t pid = 0;         // 0 when the holder is outside our process namespace
  bool serving = false;  // a write lock (a hub), else a read lock (a keeper)
};

// Who holds a lock on the file of `fd` that would keep us from taking a
// write lock; nullopt when nobody does. Takes no lock.
std::optional<LockHolder> FindLockHolder(int fd);

}  // namespace brisko
