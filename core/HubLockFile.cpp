#include "HubLockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "SystemError.h"

namespace brisko {

std::string HubLockPath(std::string_view portsFolder) {
  return std::string(portsFolder) + "/" + std::string(kHubLockFileName);
}

UniqueFd OpenHubLockFile(const std::string& path, LockOpen mode) {
  const int flags = mode == LockOpen::ReadOnly ? O_RDONLY : O_RDWR | O_CREAT;
  // O_NONBLOCK: a fifo put in its place must not hang the open; it is refused below.
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  if (!fd.valid()) ThrowSystemError("lock " + path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) ThrowSystemError("lock " + path);
  if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid())
    throw std::runtime_error("cannot lock " + path + ": not a file of this user");
  return fd;
}

std::optional<LockHolder> FindLockHolder(int fd) {
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  while (::fcntl(fd, F_GETLK, &query) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (query.l_type == F_UNLCK) return std::nullopt;
  return LockHolder{query.l_pid, query.l_type == F_WRLCK};
}

}  // namespace brisko
