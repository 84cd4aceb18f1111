#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brisko::hub {

namespace {

[[noreturn]] void ThrowLockError(const std::string& path) {
  throw std::system_error(errno, std::generic_category(), "cannot lock " + path);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::optional<FileLock> FileLock::TryTake(const std::string& path) {
  for (;;) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) ThrowLockError(path);
    int locked = -1;
    do {
      locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      if (errno == EWOULDBLOCK) return std::nullopt;
      ThrowLockError(path);
    }
    struct stat held {};
    struct stat atPath {};
    if (::fstat(fd.get(), &held) != 0) ThrowLockError(path);
    if (::stat(path.c_str(), &atPath) == 0 && SameFile(held, atPath)) return FileLock(path, std::move(fd));
    // The previous holder removed the file between our open and our lock: start over.
  }
}

FileLock::~FileLock() {
  if (fd_.valid()) ::unlink(path_.c_str());
}

}  // namespace brisko::hub
