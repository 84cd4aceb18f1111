// The private scratch folder: made 0700, gone with its files when its owner
// goes, and, when its owner was killed, swept by the next one; a folder in
// use or of another user is never swept.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "TempFolder.h"
#include "UniqueFd.h"

namespace brisko {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr const char* kPrefix = "brisko-test-scratch";

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// A child process that makes a scratch folder with a file in it, tells its
// path, and waits; SIGKILL leaves the folder as a killed program would.
class Owner {
 public:
  Owner() {
    std::array<int, 2> told{};
    if (::pipe(told.data()) != 0) throw std::runtime_error("cannot make a pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      const ScratchFolder folder(kPrefix);
      std::ofstream(folder.path() + "/store.conf") << "[General]\n";
      const std::string path = folder.path() + "\n";
      [[maybe_unused]] const ssize_t written = ::write(told[1], path.data(), path.size());
      for (;;) ::pause();
    }
    ::close(told[1]);
    std::array<char, 4096> text{};
    const ssize_t got = ::read(told[0], text.data(), text.size());
    ::close(told[0]);
    if (got <= 1) throw std::runtime_error("the owner said nothing");
    path_ = std::string(text.data(), static_cast<std::size_t>(got) - 1);
  }
  ~Owner() { Kill(); }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  fs::path path() const { return path_; }

 private:
  pid_t pid_ = 0;
  std::string path_;
};

class ScratchFolderTest : public testing::Test {
 protected:
  ScratchFolderTest() { ::setenv("TMPDIR", temp_.path().c_str(), 1); }
  ~ScratchFolderTest() override { ::unsetenv("TMPDIR"); }

  test::TempFolder temp_{"brisko scratch"};
};

TEST_F(ScratchFolderTest, IsPrivateAndGoesWithEverythingInIt) {
  std::string path;
  {
    const ScratchFolder folder(kPrefix);
    path = folder.path();
    EXPECT_EQ(fs::path(path).parent_path(), temp_.path());
    EXPECT_TRUE(fs::path(path).filename().string().starts_with(std::string(kPrefix) + "-"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700U);
    std::ofstream(path + "/store.conf") << "x";
    std::ofstream(path + "/store.conf.lock") << "y";
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_THAT(Names(temp_.path()), ::testing::IsEmpty());
}

TEST_F(ScratchFolderTest, WhatAKilledOwnerLeftIsSweptAndNothingInUse) {
  Owner killed;
  Owner alive;
  killed.Kill();
  ASSERT_TRUE(fs::exists(killed.path() / "store.conf")) << "SIGKILL removes nothing by itself";
  // Another user's folder of the same name is not ours to judge.
  const fs::path foreign = temp_.path() / (std::string(kPrefix) + "-other");
  fs::create_directory(foreign);
  ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
  // A folder of another name, even unlocked, is not a scratch folder.
  const fs::path unrelated = temp_.path() / "brisko-test-scratchy";
  fs::create_directory(unrelated);

  SweepAbandonedScratchFolders(temp_.path().string(), kPrefix);
  EXPECT_FALSE(fs::exists(killed.path())) << "the killed owner's folder was left";
  EXPECT_TRUE(fs::exists(alive.path() / "store.conf")) << "a folder in use was swept";
  EXPECT_THAT(Names(temp_.path()),
              UnorderedElementsAre(alive.path().filename().string(), foreign.filename(), unrelated.filename()));
  alive.Kill();
  SweepAbandonedScratchFolders(temp_.path().string(), kPrefix);
  EXPECT_THAT(Names(temp_.path()), UnorderedElementsAre(foreign.filename(), unrelated.filename()));
}

TEST_F(ScratchFolderTest, AnUnwritableTempFolderIsNamedWithTheReason) {
  ::setenv("TMPDIR", (temp_.path() / "missing").c_str(), 1);
  EXPECT_THAT([] { const ScratchFolder folder(kPrefix); },
              testing::ThrowsMessage<std::system_error>(testing::StrEq(
                  "cannot create a folder in " + (temp_.path() / "missing").string() + ": No such file or directory")));
}

}  // namespace
}  // namespace brisko
