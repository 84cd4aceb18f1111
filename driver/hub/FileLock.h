#pragma once
// An exclusive lock file held for the life of the owner.
//
// The lock is flock() on a file that the holder also removes when it lets go,
// so a clean exit leaves nothing behind and a crash leaves a file whose lock
// died with its process. Taking the lock checks that the locked file is still
// the one at the path: otherwise a taker could lock a file that the previous
// holder had just removed while a third one locks the new file.

#include <optional>
#include <string>

#include "UniqueFd.h"

namespace brisko::hub {

class FileLock {
 public:
  // The lock on `path` (created if missing), or nothing when another process
  // holds it. Throws std::system_error "cannot lock <path>: <OS text>".
  static std::optional<FileLock> TryTake(const std::string& path);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Removes the file while still holding the lock, then releases it.
  ~FileLock();

  const std::string& path() const { return path_; }

 private:
  FileLock(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  UniqueFd fd_;
};

}  // namespace brisko::hub
