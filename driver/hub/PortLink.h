#pragma once
// The published name of a port: a symlink <ports folder>/<port name> to the
// pseudo-terminal's slave node, which serial programs open like any tty.
//
// The link appears atomically (a temporary link renamed over the path), so a
// program never sees a half-made port. It only ever replaces our own stale
// link: a symlink into /dev/pts/ whose hub is gone, which the caller proves
// by holding the port's lock. Anything else at the path is left alone and
// refused. The owner removes the link when it goes, unless someone else has
// put something there since.

#include <string>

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
  std::string linkPath_;  // empty once moved from
  std::string target_;
};

}  // namespace brisko::hub
