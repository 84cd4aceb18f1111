#include "PortLink.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace brisko::hub {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPtsFolder = "/dev/pts/";

[[noreturn]] void ThrowPublishError(const std::string& linkPath) {
  throw std::system_error(errno, std::generic_category(), "cannot publish " + linkPath);
}

// The target of the symlink at `path`, or nullopt when the path is not a symlink.
std::optional<std::string> LinkTarget(const std::string& path) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(path, error))) return std::nullopt;
  const fs::path target = fs::read_symlink(path, error);
  if (error) return std::nullopt;
  return target.string();
}

// Refuses when `linkPath` holds anything but nothing or one of our pty links.
void CheckReplaceable(const std::string& linkPath) {
  std::error_code error;
  const auto status = fs::symlink_status(linkPath, error);
  if (!fs::exists(status)) return;
  const auto target = LinkTarget(linkPath);
  if (target && target->starts_with(kPtsFolder)) return;
  throw std::runtime_error("cannot publish " + linkPath +
                           ": something else is there; remove it or choose another port name");
}

}  // namespace

PortLink::PortLink(std::string linkPath, std::string target)
    : linkPath_(std::move(linkPath)), target_(std::move(target)) {
  std::error_code error;
  fs::create_directories(fs::path(linkPath_).parent_path(), error);
  if (error) {
    errno = error.value();
    ThrowPublishError(linkPath_);
  }
  CheckReplaceable(linkPath_);
  const std::string temporary = linkPath_ + ".new-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target_.c_str(), temporary.c_str()) != 0) ThrowPublishError(linkPath_);
  if (::rename(temporary.c_str(), linkPath_.c_str()) != 0) {
    const int cause = errno;
    ::unlink(temporary.c_str());
    errno = cause;
    ThrowPublishError(linkPath_);
  }
}

PortLink::PortLink(PortLink&& other) noexcept
    : linkPath_(std::exchange(other.linkPath_, {})), target_(std::move(other.target_)) {}

PortLink::~PortLink() {
  if (linkPath_.empty()) return;
  if (LinkTarget(linkPath_) == target_) ::unlink(linkPath_.c_str());
}

}  // namespace brisko::hub
