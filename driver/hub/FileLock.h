#pragma once
// An exclusive lock file held for the life of the owner.
//
// The lock is flock() on a file that the holder also removes when it lets go,
// so a clean exit leaves nothing behind and a crash leaves a file whose lock
// died with its process. Taking the lock checks that the locked file is still
// the one at the path: otherwise a taker could lock a file that the previous
// holder had just removed while a third one locks the new file. The file and
// its folder must be ours (SafeFile.h): a link or another user's file in the
// lock's place is refused, never followed.

#include <optional>
#include <string>

#include "SafeFile.h"
#include "UniqueFd.h"

namespace brisko::hub {

class FileLock {
 public:
  // The lock on `path` (created if missing, with its folder), or nothing
  // when another process holds it. Throws PlantedFileError when something
  // not ours stands there, std::system_error "cannot lock <path>: <OS text>"
  // when the system fails.
  static std::optional<FileLock> TryTake(const std::string& path);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Removes the file while still holding the lock, then releases it.
  ~FileLock();

  std::string path() const { return folder_.PathOf(name_); }

 private:
  FileLock(OwnFolder folder, std::string name, UniqueFd fd)
      : folder_(std::move(folder)), name_(std::move(name)), fd_(std::move(fd)) {}

  OwnFolder folder_;
  std::string name_;
  UniqueFd fd_;
};

}  // namespace brisko::hub
