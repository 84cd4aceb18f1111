#pragma once
// A file's identity and last change, to tell whether anyone wrote it since
// it was last seen: a writer that replaces the file through a rename gives it
// a new inode, one that writes in place a new size or modification time.

#include <cstdint>
#include <string>

namespace brisko {

struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` (symlinks followed); a file that cannot be
// examined has the stamp of a missing one.
FileStamp StampOf(const std::string& path);

}  // namespace brisko
