// The store file's writers' lock and stamp, on real files in a temporary
// folder: what stands in the lock file's place, whether the lock excludes a
// second writer, and which writes the stamp tells.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChangeJournal.h"
#include "LockFile.h"
#include "StoppedLockHolder.h"
#include "StoreFile.h"
#include "TempFolder.h"

namespace brisko {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Checks how writers of the store are kept apart and how a change to it is noticed. The lock file
// is opened with different things standing in its place, and the lock is tried through a second
// descriptor and against a stopped process that holds it. Stamps are compared across a replacement
// by rename and a write in place. The change journal is checked as text and as a file that exists
// from Begin to End. Parsing of lock lines and journal text needs no files and runs on tables of
// strings.
class StoreFileTest : public testing::Test {
 protected:
  // The text of what OpenLockFile threw, or "" when it opened the file.
  static std::string OpenFailure(const std::string& path) {
    try {
      // The result is a temporary and is closed again at the end of the statement; what counts
      // here is whether the opening threw.
      OpenLockFile(path);
      return "";
    } catch (const std::runtime_error& error) {
      return error.what();
    }
  }

  test::TempFolder folder_{"brisko store"};
  // Must stay below folder_: members are initialised in the order of their declaration, and this
  // one is made from the folder.
  const fs::path& root_ = folder_.path();
};

TEST_F(StoreFileTest, LockFileIsOursOrRefused) {
  struct Case {
    const char* about;
    // Puts something in the lock file's place; false when that cannot be done here.
    std::function<bool(const fs::path&)> plant;
    std::string failure;  // "": opened
  };
  const std::vector<Case> cases = {
      {"missing, in a missing folder: made", [](const fs::path&) { return true; }, ""},
      {"a file of ours: used", [](const fs::path& path) { return std::ofstream{path}.good(); }, ""},
      {"a symlink: never followed",
       [](const fs::path& path) {
         fs::create_symlink(path.parent_path() / "target", path);
         return true;
       },
       "it is a symbolic link; remove it"},
      {"a folder", [](const fs::path& path) { return fs::create_directories(path); }, "it is a folder; remove it"},
      {"a pipe", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
       "it is not a regular file; remove it"},
      // Only root can give a file away.
      {"a file of another user",
       [](const fs::path& path) { return std::ofstream{path}.good() && ::chown(path.c_str(), 65534, 65534) == 0; },
       "it belongs to user 65534, not to you; remove it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    // Each case works in a folder named after it, so `about` must be unique and hold no slash. The
    // lock file goes one level deeper, into "sub", which the missing case leaves for OpenLockFile
    // to make.
    const fs::path folder = root_ / c.about;
    fs::create_directories(folder);
    const fs::path path = folder / "sub" / "store.writers";
    if (std::string(c.about).starts_with("missing")) {
      EXPECT_EQ(OpenFailure(path.string()), "");
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      // The file was made by the call above, so its mode shows that others get no access to it.
      EXPECT_EQ(info.st_mode & 0777, 0600U);
      continue;
    }
    fs::create_directories(path.parent_path());
    // A case that cannot be set up counts as a failure and is not skipped silently; the rest of
    // the table still runs.
    if (!c.plant(path)) {
      ADD_FAILURE_AT(__FILE__, __LINE__) << "cannot plant it here: giving a file to another user needs root";
      continue;
    }
    const std::string failure = OpenFailure(path.string());
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_THAT(failure, HasSubstr("cannot open " + path.string() + ": "));
      EXPECT_THAT(failure, HasSubstr(c.failure));
    }
    // The planted link points at a file that does not exist, and an open that followed it while
    // creating would make that file. For the other cases this holds by itself.
    EXPECT_FALSE(fs::exists(path.parent_path() / "target")) << "a file was made through the symlink";
  }
}

TEST_F(StoreFileTest, LockExcludesASecondWriterUntilItIsGiven) {
  StoreFile writer([this] { return (root_ / "Brisko Manager.conf").string(); }, [] { return nullptr; });
  const std::string lockPath = (root_ / "Brisko Manager.conf.writers").string();
  const auto tryLock = [&] {
    // A flock belongs to the open file description, not to the process. Opening the file anew
    // gives a second description that conflicts with the first, so a second writer can be played
    // within one process.
    const UniqueFd other = OpenLockFile(lockPath);
    // LOCK_NB makes the call fail at once instead of waiting for a holder in this same thread. A
    // lock that it does get goes again when `other` is closed on return.
    return ::flock(other.get(), LOCK_EX | LOCK_NB) == 0;
  };
  {
    const auto held = writer.LockForWriting();
    EXPECT_TRUE(fs::exists(lockPath)) << "the lock is not the file beside the store";
    EXPECT_FALSE(tryLock()) << "a second writer got the lock while it was held";
  }
  EXPECT_TRUE(tryLock()) << "the lock outlived its holder";
}

TEST_F(StoreFileTest, StampTellsEveryWrite) {
  const fs::path path = root_ / "store.conf";
  const auto write = [&](const fs::path& to, const char* text) { std::ofstream(to, std::ios::trunc) << text; };
  const auto setTime = [](const fs::path& to, const timespec& when) {
    const std::array<timespec, 2> times = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times.data(), 0), 0);
  };
  // A file that is not there is told by the stamp itself and not by an exception.
  EXPECT_FALSE(StampOf(path.string()).exists);

  write(path, "[Bridges]\n");
  const FileStamp first = StampOf(path.string());
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(StampOf(path.string()), first) << "the same file, unchanged";

  // Another writer's way: a new file of the same size and time, renamed into place.
  write(root_ / "store.tmp", "[General]\n");
  // The time is split into seconds and the rest: 1'500'000'000 ns would become 1 s and 500'000'000
  // ns. Both texts are 10 bytes long, so size and modification time now agree and the stamp needs
  // something more to tell the files apart. Both files exist until the rename, so they cannot
  // share an inode number.
  setTime(root_ / "store.tmp", {first.modifiedNs / 1'000'000'000, first.modifiedNs % 1'000'000'000});
  fs::rename(root_ / "store.tmp", path);
  const FileStamp replaced = StampOf(path.string());
  EXPECT_NE(replaced, first) << "a replaced file passed as unchanged";

  // Written in place, one byte more.
  std::ofstream(path, std::ios::app) << "x";
  // The size goes from 10 to 11 bytes, so the stamps differ even if the clock of the file system
  // has not moved on between the writes.
  EXPECT_NE(StampOf(path.string()), replaced);
}

}  // namespace
}  // namespace brisko

namespace brisko {
namespace {

TEST(WritersLock, HeldTooLongIsGivenUpWithWhoHoldsIt) {
  test::TempFolder folder{"brisko lock"};
  const std::string path = (folder.path() / "store.writers").string();
  std::string message;
  pid_t pid = 0;
  {
    const test::StoppedLockHolder holder(path);
    // Kept outside the block, because the message is checked after the holder has gone.
    pid = holder.pid();
    // Two limits are at work: the lock call should give up after 200 ms, and the 30 s around it
    // end the test if it does not.
    EXPECT_TRUE(holder.ReturnsWithin(
        [&] {
          try {
            LockExclusively(path, std::chrono::milliseconds(200));
          } catch (const std::runtime_error& error) {
            message = error.what();
          }
        },
        std::chrono::seconds(30)))
        << "the wait for a stopped holder was not bounded";
  }
  EXPECT_THAT(message, HasSubstr("cannot lock " + path + ": process " + std::to_string(pid) + " ("));
  // The age is given in whole seconds, and a wait of 200 ms comes to 0.
  EXPECT_THAT(message, HasSubstr(", stopped) has held it for over 0 s; if that program is stopped, continue it"));
  EXPECT_NO_THROW(LockExclusively(path, std::chrono::milliseconds(200))) << "the lock outlived its holder";
}

TEST(WritersLock, HolderIsFoundInProcLocks) {
  struct Case {
    const char* about;
    const char* text;
    std::optional<pid_t> holder;
  };
  // A line counts when its kind is FLOCK, no "->" marks it as a waiter, the process number is
  // written without a leading zero, and the file matches. READ locks count as well as WRITE ones,
  // and a complete last line may lack its newline.
  const std::vector<Case> cases = {
      {"the holder", "1: FLOCK  ADVISORY  WRITE 4321 08:01:77 0 EOF\n", 4321},
      {"a waiter is not the holder",
       "1: FLOCK  ADVISORY  WRITE 4321 08:01:77 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 99 08:01:77 0 EOF\n", 4321},
      {"another file", "1: FLOCK  ADVISORY  WRITE 4321 08:01:78 0 EOF\n", std::nullopt},
      {"a record lock", "1: POSIX  ADVISORY  WRITE 4321 08:01:77 0 EOF\n", std::nullopt},
      {"no number", "1: FLOCK  ADVISORY  WRITE x 08:01:77 0 EOF\n", std::nullopt},
      {"FLOCK further on, after the file (found by fuzzing)", "1: F 8642 08:01:77 L1: FLOCK  ADVISORY  WRITOCK E ",
       std::nullopt},
      {"a line cut short as the file changed", "1: FLOCK  ADVISORY  WRITE 43", std::nullopt},
      {"a process number not as the kernel writes it (found by fuzzing)",
       "1: FLOCK  ADVISORY  WRITE 0658 08:01:77 0 EOF\n", std::nullopt},
      {"the holder after other kinds of lock",
       "1: POSIX  ADVISORY  WRITE 5 08:01:77 0 EOF\n2: OFDLCK ADVISORY  READ  -1 00:06:1 0 EOF\n"
       "3: FLOCK  ADVISORY  READ  77 08:01:77 0 EOF",
       77},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    // Device 8:1 with inode 77 is the "08:01:77" of the lines; the kernel writes the device
    // numbers there in hexadecimal and the inode in decimal.
    EXPECT_EQ(FlockHolderIn(c.text, ::makedev(8, 1), 77), c.holder);
  }
}

TEST(ChangeJournalText, NamesThePairOrNone) {
  struct Case {
    const char* about;
    std::string text;
    // 0 stands for no pair, so it cannot be the number of a real one.
    unsigned pair;
  };
  // Lines that begin with "#" are passed over and the next one must hold the number. That is why a
  // line break in the description matters: copied as it is, "edit COM5\n55" would leave a line
  // "55" that could be taken for the pair instead of 3. 255 is the highest number accepted, and
  // 256 gives 0.
  const std::vector<Case> cases = {
      {"as written", FormatJournal(7, "add COM5"), 7},
      {"a line break in what was done (found by fuzzing)", FormatJournal(3, "edit COM5\n55"), 3},
      {"the highest pair", FormatJournal(255, "remove COM20"), 255},
      {"comments, then the pair", "# comment\n12\n", 12},
      {"torn: empty", "", 0},
      {"torn: only a comment", "# only a comment", 0},
      {"no number", "x\n", 0},
      {"beyond the highest pair", "256\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    EXPECT_EQ(ParseJournal(c.text), c.pair);
  }
}

TEST(ChangeJournalFile, IsThereFromBeginToEnd) {
  test::TempFolder folder{"brisko journal"};
  // The folder "sub" does not exist yet: Pending has to take that as no journal, and Begin has to
  // make it.
  const ChangeJournal journal(JournalPathOf((folder.path() / "sub" / "store.conf").string()));
  EXPECT_EQ(journal.Pending(), std::nullopt);
  journal.Begin(3, "edit COM3");
  EXPECT_EQ(journal.Pending(), 3U);
  struct stat info {};
  // The journal lies beside the store, under the store's whole file name with ".journal" added.
  ASSERT_EQ(::stat((folder.path() / "sub" / "store.conf.journal").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  journal.End();
  EXPECT_EQ(journal.Pending(), std::nullopt);
  EXPECT_NO_THROW(journal.End()) << "ending twice";
}

}  // namespace
}  // namespace brisko
