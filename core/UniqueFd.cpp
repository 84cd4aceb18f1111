/*
 * Closes and replaces the owned descriptor, and makes pipes whose ends pass to their owners before
 * anything else can throw.
 */
#include "UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "SystemError.h"

namespace brisko {

void UniqueFd::Reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Pipe MakePipe() {
  std::array<int, 2> fds{-1, -1};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) ThrowSystemError("create pipe");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace brisko
