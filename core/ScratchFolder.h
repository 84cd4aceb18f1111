#pragma once
// A private folder of one process in the temp folder ($TMPDIR, else /tmp),
// "<prefix>-XXXXXX" with mode 0700, for files that must have a name while
// they are used (QSettings parses and writes only files it can name). The
// folder is removed with everything in it when its owner goes.
//
// Trap: a process killed by a signal runs no destructor and leaves its
// folder behind; neither an unlinked file nor a memfd can stand in, since
// QSettings writes a file by making a lock file and a temporary file beside
// it. What the kernel does undo at any death is a flock(): each folder is
// locked by its owner for the owner's whole life, and the first ScratchFolder
// of each process sweeps away every folder of the same prefix, of this user,
// that nobody holds locked. So a killed process's folder is gone at the next
// run, and a folder in use is never taken for one left behind (a process id
// could have been reused; a lock cannot).

#include <string>
#include <string_view>

#include "UniqueFd.h"

namespace brisko {

// $TMPDIR when set and not empty, else "/tmp".
std::string TempFolderPath();

// Removes, with their files, the folders "<prefix>-*" of this user in
// `tempFolder` that no process holds locked. Best effort: what cannot be
// removed now is left for the next sweep.
void SweepAbandonedScratchFolders(const std::string& tempFolder, std::string_view prefix);

class ScratchFolder {
 public:
  // Creates and locks a new folder, sweeping first once per process.
  // Throws std::system_error "cannot create a folder in <temp folder>: <OS text>".
  explicit ScratchFolder(std::string_view prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  UniqueFd folder_;  // open on the folder, holding its flock
};

}  // namespace brisko
