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
// process ends, before a pidfd of it turns readable. (A process drops its
// record locks on a file when it closes any descriptor of it: only the
// lock's own descriptor is ever opened.)
//
// The folder and the file are opened as files of ours (SafeFile.h): a link
// or another user's file in their place is refused, never followed, so its
// lock could prove nothing.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "SafeFile.h"
#include "UniqueFd.h"

namespace brisko {

inline constexpr std::string_view kHubLockFileName = ".hub.lock";

std::string HubLockPath(std::string_view portsFolder);

struct LockHolder {
  pid_t pid = 0;         // 0 when the holder is outside our process namespace
  bool serving = false;  // a write lock (a hub), else a read lock (a keeper)
};

class HubLockFile {
 public:
  enum class Mode { ReadOnly, CreateReadWrite };

  // The lock file of `portsFolder`. ReadOnly: nullopt when the folder or
  // the file is missing. CreateReadWrite: makes them when missing. Throws
  // PlantedFileError when something not ours stands there, std::system_error
  // "cannot open <path>: <OS text>" when the system fails.
  static std::optional<HubLockFile> Open(const std::string& portsFolder, Mode mode);

  int fd() const { return fd_.get(); }
  std::string path() const { return folder_.PathOf(kHubLockFileName); }

  // Who holds a lock that would keep us from taking the write lock; nullopt
  // when nobody does. Takes no lock.
  std::optional<LockHolder> Holder() const;
  // Whether the file is still the one at its name: a hub that stops removes
  // the file while it holds the lock, and a lock on a removed file guards nothing.
  bool StillAtItsName() const;
  // Removes the file from its folder.
  void Remove() const noexcept { folder_.Remove(kHubLockFileName); }

 private:
  HubLockFile(OwnFolder folder, UniqueFd fd) : folder_(std::move(folder)), fd_(std::move(fd)) {}

  OwnFolder folder_;
  UniqueFd fd_;
};

}  // namespace brisko
