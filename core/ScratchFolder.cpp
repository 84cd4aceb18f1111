#include "ScratchFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "SystemError.h"

namespace brisko {

namespace {

constexpr int kCreateAttempts = 8;

UniqueFd OpenFolderAt(int dirFd, const char* name) {
  return UniqueFd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in the open folder `folder`, but "." and "..".
std::vector<std::string> NamesIn(const UniqueFd& folder) {
  std::vector<std::string> names;
  const int listed = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return names;
  DIR* const dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes the files in `folder`, then the folder `name` in `parent`. A
// subfolder (none of ours makes one) stays, and so does the folder.
void RemoveFolder(int parent, const std::string& name, const UniqueFd& folder) noexcept {
  try {
    for (const std::string& file : NamesIn(folder)) ::unlinkat(folder.get(), file.c_str(), 0);
  } catch (...) {  // NOLINT(bugprone-empty-catch): out of memory; left for the next sweep
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// The folder `fd` is still the one named `path`: no sweeper removed it
// between its creation and our lock.
bool StillNamed(const std::string& path, const UniqueFd& fd) {
  struct stat named {};
  struct stat held {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd.get(), &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

void SweepOncePerProcess(const std::string& tempFolder, std::string_view prefix) {
  static bool swept = false;
  if (swept) return;
  swept = true;
  SweepAbandonedScratchFolders(tempFolder, prefix);
}

}  // namespace

std::string TempFolderPath() {
  const char* const tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? std::string(tmpdir) : std::string("/tmp");
}

void SweepAbandonedScratchFolders(const std::string& tempFolder, std::string_view prefix) {
  const UniqueFd temp(::open(tempFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!temp.valid()) return;
  const std::string start = std::string(prefix) + "-";
  for (const std::string& name : NamesIn(temp)) {
    if (!name.starts_with(start)) continue;
    const UniqueFd folder = OpenFolderAt(temp.get(), name.c_str());
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) continue;
    // Held: its owner runs. Ours to take: its owner died without removing it.
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
    RemoveFolder(temp.get(), name, folder);
  }
}

ScratchFolder::ScratchFolder(std::string_view prefix) {
  const std::string temp = TempFolderPath();
  SweepOncePerProcess(temp, prefix);
  for (int attempt = 1;; ++attempt) {
    std::string pattern = temp + "/" + std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ThrowSystemError("create a folder in " + temp);
    UniqueFd folder(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.valid() && ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0 && StillNamed(pattern, folder)) {
      path_ = std::move(pattern);
      folder_ = std::move(folder);
      return;
    }
    // Another process's sweep took the new folder for an abandoned one
    // before we locked it: it removes it, and we make another.
    if (attempt == kCreateAttempts) {
      errno = EBUSY;
      ThrowSystemError("create a folder in " + temp);
    }
  }
}

ScratchFolder::~ScratchFolder() {
  const std::size_t slash = path_.rfind('/');
  const std::string parent = slash == 0 ? "/" : path_.substr(0, slash);
  const UniqueFd temp(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (temp.valid()) RemoveFolder(temp.get(), path_.substr(slash + 1), folder_);
}

}  // namespace brisko
