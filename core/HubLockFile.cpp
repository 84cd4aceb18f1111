/*
 * Opens a hub's lock file and answers two questions about the opened file: who holds a lock on it,
 * and whether it is still the one at its name.
 */
#include "HubLockFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace brisko {

std::string HubLockPath(std::string_view portsFolder) {
  return std::string(portsFolder) + "/" + std::string(kHubLockFileName);
}

std::optional<HubLockFile> HubLockFile::Open(const std::string& portsFolder, Mode mode) {
  if (mode == Mode::CreateReadWrite) {
    OwnFolder folder = OwnFolder::Open(portsFolder);
    UniqueFd fd = folder.OpenFile(kHubLockFileName, O_RDWR | O_CREAT);
    return HubLockFile(std::move(folder), std::move(fd));
  }
  auto folder = OwnFolder::OpenExisting(portsFolder);
  if (!folder) return std::nullopt;
  UniqueFd fd = folder->OpenFile(kHubLockFileName, O_RDONLY);
  if (!fd.valid()) return std::nullopt;
  return HubLockFile(std::move(*folder), std::move(fd));
}

std::optional<LockHolder> HubLockFile::Holder() const {
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  // The query asks about a write lock, which conflicts with both kinds, so a keeper's read lock
  // shows as well. Its zero length means up to the end of the file. Locks of the calling process
  // itself are not reported.
  while (::fcntl(fd_.get(), F_GETLK, &query) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (query.l_type == F_UNLCK) return std::nullopt;
  return LockHolder{query.l_pid, query.l_type == F_WRLCK};
}

bool HubLockFile::StillAtItsName() const {
  struct stat held {};
  const auto atName = folder_.Lstat(kHubLockFileName);
  // Inode numbers are unique only within one device, so both must match.
  return ::fstat(fd_.get(), &held) == 0 && atName && held.st_dev == atName->st_dev && held.st_ino == atName->st_ino;
}

}  // namespace brisko
