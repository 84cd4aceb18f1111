#pragma once
// A folder made to fail writes for real, for the tests of failed saves: a
// tiny tmpfs mounted over it (a full disk), or the folder bound read-only
// over itself. Mounting needs root and a private mount namespace (the tests
// of cli/ run in one: unshare --mount-proc makes it, with private
// propagation), so that nothing outside the test sees the mount. Unmounted
// when the object goes.

#include <filesystem>

namespace brisko::test {

class FaultyFolder {
 public:
  // A tmpfs of `bytes` over `folder`, empty; fill it with Fill().
  static FaultyFolder Tmpfs(const std::filesystem::path& folder, std::size_t bytes);
  // `folder` as it is, read-only from now on.
  static FaultyFolder ReadOnly(const std::filesystem::path& folder);

  FaultyFolder(FaultyFolder&& other) noexcept;
  FaultyFolder& operator=(FaultyFolder&&) = delete;
  FaultyFolder(const FaultyFolder&) = delete;
  FaultyFolder& operator=(const FaultyFolder&) = delete;
  ~FaultyFolder();

  // Fills the tmpfs until a write gives ENOSPC, then frees `sparePages` pages
  // of 4 KiB again: room for exactly that many pages of new files.
  void Fill(int sparePages = 0) const;

 private:
  explicit FaultyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path folder_;
};

}  // namespace brisko::test
