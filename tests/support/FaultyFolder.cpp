/*
 * Makes writes into a folder fail by mounting over it, and keeps the folder's path as the token of
 * ownership: whoever holds a non-empty path unmounts it. Both factories mount first and then hand
 * the path to an object. Fill() is meant for the tmpfs kind.
 */
#include "FaultyFolder.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "UniqueFd.h"

namespace brisko::test {

namespace {

constexpr std::size_t kPage = 4096;

void Mount(const char* source, const std::filesystem::path& target, const char* type, unsigned long flags,
           const std::string& options) {
  if (::mount(source, target.c_str(), type, flags, options.empty() ? nullptr : options.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot mount over " + target.string());
  }
}

// Writes `file` page by page until the file system is full; false on any other error.
bool WriteUntilFull(const std::filesystem::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  // Creating the file can already fail for lack of space, which counts as full.
  if (!fd.valid()) return errno == ENOSPC;
  const std::vector<char> page(kPage, 'f');
  for (;;) {
    // A short write is no error; the loop goes on until a call fails.
    if (::write(fd.get(), page.data(), page.size()) < 0) return errno == ENOSPC;
  }
}

}  // namespace

FaultyFolder FaultyFolder::Tmpfs(const std::filesystem::path& folder, std::size_t bytes) {
  std::filesystem::create_directories(folder);
  Mount("brisko-test", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=" + std::to_string(bytes) + ",mode=0700");
  return FaultyFolder(folder);
}

FaultyFolder FaultyFolder::ReadOnly(const std::filesystem::path& folder) {
  Mount(folder.c_str(), folder, nullptr, MS_BIND, {});
  // Owns the bind mount before the remount, so that a throw there still unmounts it.
  FaultyFolder bound(folder);
  // A bind mount takes its read-only flag in a second step. Unlike permission bits, it stops root
  // as well.
  Mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, {});
  return bound;
}

// A moved-from path has no guaranteed value, so it is cleared to keep the mount from being undone
// twice.
FaultyFolder::FaultyFolder(FaultyFolder&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }

FaultyFolder::~FaultyFolder() {
  // MNT_DETACH takes the mount away even while files in it are open.
  if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
}

// The spare pages are claimed before the filler and removed after it. Fill(2) thus leaves two
// pages, 8192 bytes, free.
void FaultyFolder::Fill(int sparePages) const {
  std::vector<std::filesystem::path> spares;
  for (int n = 0; n < sparePages; ++n) {
    spares.push_back(folder_ / (".spare" + std::to_string(n)));
    const UniqueFd fd(::open(spares.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::vector<char> page(kPage, 's');
    if (!fd.valid() || ::write(fd.get(), page.data(), page.size()) != static_cast<ssize_t>(kPage)) {
      throw std::system_error(errno, std::generic_category(), "cannot keep a spare page in " + folder_.string());
    }
  }
  if (!WriteUntilFull(folder_ / ".filler")) {
    throw std::system_error(errno, std::generic_category(), "cannot fill " + folder_.string());
  }
  for (const auto& spare : spares) std::filesystem::remove(spare);
}

}  // namespace brisko::test
