#include "LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "SystemError.h"
#include "UserError.h"

namespace brisko {

UniqueFd OpenLockFile(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw std::system_error(error, "cannot create folder " + folder.string());
  }
  int fd = -1;
  do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  // ELOOP: a symlink stands where the lock file should be.
  if (fd < 0) ThrowSystemError("open lock file " + path);
  UniqueFd lock(fd);
  struct stat info {};
  if (::fstat(lock.get(), &info) != 0) ThrowSystemError("examine lock file " + path);
  if (!S_ISREG(info.st_mode))
    throw UserError("cannot use lock file " + path + ": it is not a regular file; move it away");
  if (info.st_uid != ::getuid()) {
    throw UserError("cannot use lock file " + path + ": it belongs to another user; move it away");
  }
  return lock;
}

UniqueFd LockExclusively(const std::string& path) {
  UniqueFd lock = OpenLockFile(path);
  int result = -1;
  do result = ::flock(lock.get(), LOCK_EX);
  while (result != 0 && errno == EINTR);
  if (result != 0) ThrowSystemError("lock " + path);
  return lock;
}

}  // namespace brisko
