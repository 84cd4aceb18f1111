#include "LockFile.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "SafeFile.h"
#include "SystemError.h"

namespace brisko {

UniqueFd OpenLockFile(const std::string& path) { return OpenOwnFile(path, O_RDWR | O_CREAT); }

UniqueFd LockExclusively(const std::string& path) {
  UniqueFd lock = OpenLockFile(path);
  int result = -1;
  do result = ::flock(lock.get(), LOCK_EX);
  while (result != 0 && errno == EINTR);
  if (result != 0) ThrowSystemError("lock " + path);
  return lock;
}

}  // namespace brisko
