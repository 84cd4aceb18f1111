#pragma once
// The published name of a port: a symlink <ports folder>/<port name> to its
// device, a pseudo-terminal's slave node or a CUSE device of the user's
// (/dev/brisko-<uid>-<port>), which serial programs open like any tty.
//
// The link appears atomically (a temporary link ".<port name>.new" renamed
// over the path), so a program never sees a half-made port. It only ever
// replaces our own stale link: a symlink of ours into /dev/pts/, or to a
// device under /dev whose name is this user's, whose hub or keeper is gone,
// which the caller proves by holding the port's lock (the lock also keeps
// the temporary name to one hub). Anything else at either path is
// left alone and refused, and the folder must be ours (SafeFile.h). The
// owner removes the link when it goes, unless someone else has put
// something there since.

#include <optional>
#include <string>
#include <vector>

#include "SafeFile.h"

namespace brisko::hub {

// The name of the lock file that guards the port `portName` in its ports
// folder; whoever holds it may publish that name.
std::string PortLockName(const std::string& portName);

// Removes from `portsFolder` the links that a hub left when it ended without
// removing them: symlinks to a port's device whose port lock nobody holds, each
// with its lock file. Left alone: anything else, and links whose lock is
// held. Returns the names removed. Call only while holding the folder's
// instance lock (InstanceLock.h), so that no hub publishes meanwhile.
std::vector<std::string> SweepStaleLinks(const std::string& portsFolder);

class PortLink {
 public:
  // Publishes `linkPath` -> `target`, creating the folder if needed.
  // Throws std::system_error "cannot publish <linkPath>: <OS text>", or
  // std::runtime_error when the path holds something that is not our link.
  PortLink(std::string linkPath, std::string target);

  PortLink(PortLink&& other) noexcept;
  PortLink& operator=(PortLink&&) = delete;
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;
  ~PortLink();

  const std::string& path() const { return linkPath_; }

 private:
  std::string linkPath_;
  std::string target_;
  std::optional<OwnFolder> folder_;  // empty once moved from
  std::string name_;
};

}  // namespace brisko::hub
