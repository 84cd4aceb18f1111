/*
 * Takes a lock file by open, lock, then comparing the locked file with the one at the path, and
 * removes it on destruction.
 */
#include "FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "DescriptorIo.h"
#include "SystemError.h"

namespace brisko::hub {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::optional<FileLock> FileLock::TryTake(const std::string& path) {
  auto [folderPath, name] = OwnFolder::Split(path);
  OwnFolder folder = OwnFolder::Open(folderPath);
  for (;;) {
    UniqueFd fd = folder.OpenFile(name, O_RDWR | O_CREAT);
    if (!TryFlock(fd.get(), path)) return std::nullopt;
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) ThrowSystemError("lock " + path);
    const auto atPath = folder.Lstat(name);
    // If the path is now empty or names another inode, this lock guards nothing others will open,
    // so the loop opens afresh.
    if (atPath && SameFile(held, *atPath)) return FileLock(std::move(folder), std::move(name), std::move(fd));
    // The previous holder removed the file between our open and our lock: start over.
  }
}

FileLock::~FileLock() {
  // Runs before the members are destroyed, so the name goes while fd_ still holds the lock.
  if (fd_.valid()) folder_.Remove(name_);
}

}  // namespace brisko::hub
