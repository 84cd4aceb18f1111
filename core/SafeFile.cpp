#include "SafeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "SystemError.h"

namespace brisko {

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Why `info` is not a regular file of ours with this one name, or nullopt.
// A second name would let a write here change a file elsewhere.
std::optional<std::string> NotOwnFile(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
  if (auto owner = OwnFolder::ForeignOwner(info)) return owner;
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if (info.st_nlink > 1) return "it has another name (a hard link)";
  return std::nullopt;
}

// Creates `path` and its missing parents, each with mode 0700 (less the
// umask). A parent that cannot be made shows as the failure of the next.
void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), OwnFolder::kFolderMode);
  }
  if (::mkdir(path.c_str(), OwnFolder::kFolderMode) != 0 && errno != EEXIST) ThrowSystemError("create folder " + path);
}

int RetryOnInterrupt(const auto& call) {
  int result = -1;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

std::optional<std::string> OwnFolder::ForeignOwner(const struct stat& info) {
  if (info.st_uid == ::geteuid()) return std::nullopt;
  return "it belongs to user " + std::to_string(info.st_uid) + ", not to you";
}

void OwnFolder::Refuse(std::string_view verb, const std::string& path, std::string_view reason) {
  throw PlantedFileError("cannot " + std::string(verb) + " " + path + ": " + std::string(reason) + "; remove it");
}

OwnFolder OwnFolder::Open(const std::string& path) {
  const std::string clean = WithoutTrailingSlashes(path);
  MakeFolders(clean);
  auto folder = OpenExisting(clean);
  if (!folder) ThrowSystemError("open " + clean);  // removed again right after it was made
  return std::move(*folder);
}

std::optional<OwnFolder> OwnFolder::OpenExisting(const std::string& path) {
  const std::string clean = WithoutTrailingSlashes(path);
  UniqueFd fd(RetryOnInterrupt([&] { return ::open(clean.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  if (!fd.valid()) {
    const int cause = errno;
    if (cause == ENOENT) return std::nullopt;
    // O_NOFOLLOW and O_DIRECTORY give ELOOP or ENOTDIR for a link or a file:
    // say which it is rather than the system's puzzling text.
    struct stat info {};
    if ((cause == ELOOP || cause == ENOTDIR) && ::lstat(clean.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) Refuse("open", clean, "it is a symbolic link");
      if (!S_ISDIR(info.st_mode)) Refuse("open", clean, "it is not a folder");
    }
    errno = cause;
    ThrowSystemError("open " + clean);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) ThrowSystemError("open " + clean);
  if (auto owner = ForeignOwner(info)) Refuse("open", clean, *owner);
  return OwnFolder(clean, std::move(fd));
}

std::pair<std::string, std::string> OwnFolder::Split(const std::string& filePath) {
  const std::size_t slash = filePath.rfind('/');
  if (slash == std::string::npos) return {".", filePath};
  return {slash == 0 ? "/" : filePath.substr(0, slash), filePath.substr(slash + 1)};
}

std::string OwnFolder::PathOf(std::string_view name) const {
  return (path_ == "/" ? path_ : path_ + "/") + std::string(name);
}

UniqueFd OwnFolder::OpenFile(std::string_view name, int flags, mode_t mode) const {
  const std::string nameText(name);
  // O_NONBLOCK until the checks passed: a fifo planted in the file's place
  // would block the open for good.
  UniqueFd file(RetryOnInterrupt([&] {
    return ::openat(fd_.get(), nameText.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  }));
  if (!file.valid()) {
    const int cause = errno;
    if (cause == ENOENT && (flags & O_CREAT) == 0) return {};
    // A link (ELOOP), a folder (EISDIR), a fifo without reader (ENXIO) or
    // another user's file (EACCES) is named for what it is.
    CheckReplaceable(name, "open");
    errno = cause;
    ThrowSystemError("open " + PathOf(name));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) ThrowSystemError("open " + PathOf(name));
  if (auto why = NotOwnFile(info)) Refuse("open", PathOf(name), *why);
  if ((flags & O_NONBLOCK) == 0) {
    const int status = ::fcntl(file.get(), F_GETFL);
    if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) ThrowSystemError("open " + PathOf(name));
  }
  return file;
}

UniqueFd OwnFolder::CreateFile(std::string_view name, mode_t mode) const {
  const std::string nameText(name);
  const auto create = [&] {
    return ::openat(fd_.get(), nameText.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  };
  UniqueFd file(RetryOnInterrupt(create));
  if (!file.valid() && errno == EEXIST) {
    CheckReplaceable(name, "create");
    Remove(name);
    file = UniqueFd(RetryOnInterrupt(create));
  }
  if (!file.valid()) ThrowSystemError("create " + PathOf(name));
  return file;
}

void OwnFolder::CheckReplaceable(std::string_view name, std::string_view verb) const {
  const auto info = Lstat(name);
  if (!info) return;
  if (auto why = NotOwnFile(*info)) Refuse(verb, PathOf(name), *why);
}

std::optional<struct stat> OwnFolder::Lstat(std::string_view name) const {
  struct stat info {};
  if (::fstatat(fd_.get(), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return info;
  if (errno == ENOENT) return std::nullopt;
  ThrowSystemError("examine " + PathOf(name));
}

void OwnFolder::Rename(std::string_view from, std::string_view to) const {
  if (::renameat(fd_.get(), std::string(from).c_str(), fd_.get(), std::string(to).c_str()) != 0) {
    ThrowSystemError("replace " + PathOf(to));
  }
}

void OwnFolder::Remove(std::string_view name) const noexcept { ::unlinkat(fd_.get(), std::string(name).c_str(), 0); }

void OwnFolder::Sync() const {
  if (::fsync(fd_.get()) != 0) ThrowSystemError("flush " + path_ + " to disk");
}

UniqueFd OpenOwnFile(const std::string& path, int flags, mode_t mode) {
  const auto [folderPath, name] = OwnFolder::Split(path);
  if ((flags & O_CREAT) != 0) return OwnFolder::Open(folderPath).OpenFile(name, flags, mode);
  const auto folder = OwnFolder::OpenExisting(folderPath);
  if (!folder) return {};
  return folder->OpenFile(name, flags, mode);
}

}  // namespace brisko
