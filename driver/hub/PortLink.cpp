#include "PortLink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "FileLock.h"
#include "PrivateDeviceName.h"
#include "SystemError.h"

namespace brisko::hub {

namespace {

constexpr std::string_view kPtsFolder = "/dev/pts/";
constexpr std::string_view kDevFolder = "/dev/";

// A port's device: a pseudo-terminal's slave, or a CUSE device of this user's (PrivateDeviceName.h).
bool IsPortDevice(const std::string& target) {
  if (target.starts_with(kPtsFolder)) return true;
  return target.starts_with(kDevFolder) &&
         cuse::OwnerOfPrivateDevice(std::string_view(target).substr(kDevFolder.size())) == ::geteuid();
}

// The target of the symlink `name` in `folder`, or nullopt when it is not a symlink.
std::optional<std::string> LinkTarget(const OwnFolder& folder, const std::string& name) {
  std::array<char, 256> target{};
  const ssize_t length = ::readlinkat(folder.fd(), name.c_str(), target.data(), target.size());
  if (length < 0 || static_cast<std::size_t>(length) == target.size()) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(length));
}

// Refuses when `name` holds anything but nothing or a stale pty link of ours.
void CheckReplaceable(const OwnFolder& folder, const std::string& name, std::string_view hint) {
  const auto info = folder.Lstat(name);
  if (!info) return;
  const std::string path = folder.PathOf(name);
  if (auto owner = OwnFolder::ForeignOwner(*info)) OwnFolder::Refuse("publish", path, *owner);
  const auto target = S_ISLNK(info->st_mode) ? LinkTarget(folder, name) : std::nullopt;
  if (target && IsPortDevice(*target)) return;
  throw std::runtime_error("cannot publish " + path + ": something else is there; " + std::string(hint));
}

// The names in `folder`, read through its descriptor.
std::vector<std::string> NamesIn(const OwnFolder& folder) {
  std::vector<std::string> names;
  const int fd = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return names;
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(fd), ::closedir);
  if (!entries) {
    ::close(fd);
    return names;
  }
  ::rewinddir(entries.get());
  while (const dirent* entry = ::readdir(entries.get())) names.emplace_back(entry->d_name);
  return names;
}

}  // namespace

std::string PortLockName(const std::string& portName) { return "." + portName + ".lock"; }

std::vector<std::string> SweepStaleLinks(const std::string& portsFolder) {
  std::vector<std::string> removed;
  const auto folder = OwnFolder::OpenExisting(portsFolder);
  if (!folder) return removed;
  for (const auto& name : NamesIn(*folder)) {
    // Hidden names are locks and a link being made, each the business of a lock holder.
    if (name.starts_with('.')) continue;
    const auto info = folder->Lstat(name);
    const auto target = info && S_ISLNK(info->st_mode) ? LinkTarget(*folder, name) : std::nullopt;
    if (!target || !IsPortDevice(*target) || OwnFolder::ForeignOwner(*info)) continue;
    try {
      // Taken, the lock proves that no hub publishes the name; its lock file goes with it.
      const auto lock = FileLock::TryTake(folder->PathOf(PortLockName(name)));
      if (lock) {
        folder->Remove(name);
        removed.push_back(name);
      }
    } catch (const std::exception&) {
      // A lock that cannot be taken proves nothing: the link stays.
    }
  }
  return removed;
}

PortLink::PortLink(std::string linkPath, std::string target)
    : linkPath_(std::move(linkPath)), target_(std::move(target)) {
  auto [folderPath, name] = OwnFolder::Split(linkPath_);
  const OwnFolder& folder = folder_.emplace(OwnFolder::Open(folderPath));
  CheckReplaceable(folder, name, "remove it or choose another port name");
  const std::string temporary = "." + name + ".new";
  // What a crash left between symlink and rename is ours to replace; a plant is not.
  CheckReplaceable(folder, temporary, "remove it");
  folder.Remove(temporary);
  if (::symlinkat(target_.c_str(), folder.fd(), temporary.c_str()) != 0) ThrowSystemError("publish " + linkPath_);
  if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) != 0) {
    const int cause = errno;
    folder.Remove(temporary);
    errno = cause;
    ThrowSystemError("publish " + linkPath_);
  }
  name_ = std::move(name);
}

PortLink::PortLink(PortLink&& other) noexcept
    : linkPath_(std::move(other.linkPath_)),
      target_(std::move(other.target_)),
      folder_(std::exchange(other.folder_, std::nullopt)),
      name_(std::move(other.name_)) {}

PortLink::~PortLink() {
  if (!folder_) return;
  if (LinkTarget(*folder_, name_) == target_) folder_->Remove(name_);
}

}  // namespace brisko::hub
