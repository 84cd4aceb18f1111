#pragma once
// The published name of a port: a symlink <ports folder>/<port name> to the
// pseudo-terminal's slave node, which serial programs open like any tty.
//
// The link appears atomically (a temporary link ".<port name>.new" renamed
// over the path), so a program never sees a half-made port. It only ever
// replaces our own stale link: a symlink of ours into /dev/pts/ whose hub is
// gone, which the caller proves by holding the port's lock (the lock also
// keeps the temporary name to one hub). Anything else at either path is
// left alone and refused, and the folder must be ours (SafeFile.h). The
// owner removes the link when it goes, unless someone else has put
// something there since.

#include <optional>
#include <string>

#include "SafeFile.h"

namespace brisko::hub {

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
