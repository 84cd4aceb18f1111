// Files of ours in folders of ours: what stands in a file's place is
// planted for real (links, hard links, fifos, folders, files of another
// user when the tests run as root) and must be refused, never written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

#include "SafeFile.h"
#include "StagedInstall.h"

namespace brisko {
namespace {

namespace fs = std::filesystem;

// The expected refusals spell this number out, so they have to change along with it.
constexpr uid_t kStranger = 65534;

// A file that cannot be opened reads as empty text, so a missing file and an empty one look alike
// here.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// The message of the exception that `action` throws, or "no error".
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

// Giving a file to another user takes root's rights, so the rows marked `needsRoot` are skipped
// for anybody else.
bool Root() { return ::geteuid() == 0; }

struct Plant {
  const char* what;
  std::function<void(const fs::path& at, const fs::path& outside)> make;  // nullptr: nothing planted
  std::string reason;                                                     // empty: nothing to refuse
  bool needsRoot = false;
};

class SafeFileTest : public testing::Test {
 protected:
  // Must stay the first member, since the initializers of `folder` and `outside` use it.
  test::StagedInstall stage;
  fs::path folder = stage.stateDir() / "brisko";
  fs::path outside = stage.root() / "outside";
  const std::string outsideText = "not ours to write\n";

  void SetUp() override {
    fs::create_directories(folder);
    WriteFile(outside, outsideText);
  }

  // A write through a symbolic or hard link would land in this file, so it is checked even after
  // an operation that reported a refusal.
  void ExpectOutsideUnchanged() const { EXPECT_EQ(ReadFile(outside), outsideText); }
};

// Each row puts one thing in the file's place. The link to a missing file matters on its own,
// because opening it with O_CREAT would make the file outside. A hard link has no target to look
// at, as it is the outside file itself under a second name.
const Plant kFilePlants[] = {
    {"nothing", nullptr, ""},
    {"our own file", [](const fs::path& at, const fs::path&) { WriteFile(at, "ours\n"); }, ""},
    {"symlink to a file outside", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); },
     "it is a symbolic link"},
    {"symlink to a missing file outside",
     [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside.string() + ".new", at); },
     "it is a symbolic link"},
    {"hard link to a file outside",
     [](const fs::path& at, const fs::path& outside) { fs::create_hard_link(outside, at); },
     "it has another name (a hard link)"},
    {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, "it is a folder"},
    {"fifo", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }, "it is not a regular file"},
    {"file of another user",
     [](const fs::path& at, const fs::path&) {
       WriteFile(at, "theirs\n");
       ASSERT_EQ(::chown(at.c_str(), kStranger, kStranger), 0);
     },
     "it belongs to user 65534, not to you", true},
};

// What our programs do to a file: append to it, create it afresh, rename over it.
struct Operation {
  const char* what;
  // The create and rename rows below write this name out again in their lambdas, so both places
  // must change together.
  const char* name;  // in the folder
  const char* verb;  // in the refusal
  std::function<void(const fs::path& folder, const fs::path& file)> run;
  std::function<void(const fs::path& file)> checkDone;  // when nothing was refused
};

// The rename row only asks whether the place may be replaced and renames nothing, so it has
// nothing to check afterwards.
const Operation kOperations[] = {
    {"append", "hub.log", "open",
     [](const fs::path&, const fs::path& file) {
       const UniqueFd fd = OpenOwnFile(file.string(), O_WRONLY | O_CREAT | O_APPEND);
       // Over our own file the text becomes "ours\nline\n", over nothing just "line\n", which is
       // why the check afterwards looks only at the end.
       ASSERT_EQ(::write(fd.get(), "line\n", 5), 5);
       // Opening a fifo for writing would normally wait for a reader, so the flag has a use while
       // the file is being examined, but it must not stay on the descriptor handed out.
       EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0) << "blocking again once checked";
     },
     [](const fs::path& file) { EXPECT_TRUE(ReadFile(file).ends_with("line\n")); }},
    {"create afresh", "pairs.new", "create",
     [](const fs::path& folder, const fs::path&) {
       const UniqueFd fd = OwnFolder::Open(folder.string()).CreateFile("pairs.new");
       ASSERT_EQ(::write(fd.get(), "new\n", 4), 4);
     },
     [](const fs::path& file) {
       EXPECT_EQ(ReadFile(file), "new\n") << "a file of its own, not the leftover appended to";
       // The mode must be exactly 0600 even where a file stood before, so the old file's mode may
       // not carry over.
       EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
     }},
    {"rename over", "hub.log.1", "replace",
     [](const fs::path& folder, const fs::path&) { OwnFolder::Open(folder.string()).CheckReplaceable("hub.log.1"); },
     [](const fs::path&) {}},
};

TEST_F(SafeFileTest, WritesOnlyAFileOfOurs) {
  // Three operations over eight plants make 24 rounds, or 21 without root.
  for (const Operation& operation : kOperations) {
    for (const Plant& plant : kFilePlants) {
      SCOPED_TRACE(std::string(operation.what) + " over " + plant.what);
      if (plant.needsRoot && !Root()) continue;
      const fs::path file = folder / operation.name;
      // Removes a planted link itself and not what it points to, so the file outside survives the
      // clearing between rounds.
      fs::remove_all(file);
      if (plant.make) plant.make(file, outside);
      const std::string error = ErrorOf([&] { operation.run(folder, file); });
      if (plant.reason.empty()) {
        EXPECT_EQ(error, "no error");
        operation.checkDone(file);
      } else {
        // The verb comes from the operation and the reason from the plant, as in "cannot open
        // <folder>/hub.log: it is a folder; remove it".
        EXPECT_EQ(error,
                  "cannot " + std::string(operation.verb) + " " + file.string() + ": " + plant.reason + "; remove it");
      }
      ExpectOutsideUnchanged();
      EXPECT_FALSE(fs::exists(outside.string() + ".new")) << "nothing created through the link";
    }
  }
}

TEST_F(SafeFileTest, ReadsAMissingFileAsNone) {
  // A missing file gives an invalid descriptor and no exception, so callers have to ask valid()
  // before reading.
  EXPECT_FALSE(OpenOwnFile((folder / "pairs").string(), O_RDONLY).valid());
  EXPECT_FALSE(OpenOwnFile((folder / "missing" / "pairs").string(), O_RDONLY).valid());
  EXPECT_FALSE(fs::exists(folder / "missing")) << "reading creates no folder";
}

TEST_F(SafeFileTest, CreatesMissingFoldersForTheOwnerAlone) {
  const fs::path deep = stage.root() / "new state" / "brisko";
  const OwnFolder own = OwnFolder::Open(deep.string() + "/");
  // The slash at the end of the path passed in is dropped.
  EXPECT_EQ(own.path(), deep.string());
  // The parent made on the way must be 0700 too, not just the last folder.
  for (const fs::path& made : {deep, deep.parent_path()}) {
    SCOPED_TRACE(made);
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
  }
}

TEST_F(SafeFileTest, RefusesAFolderThatIsNotOurs) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string reason;
    bool needsRoot = false;
  };
  // Has to exist for the first case and stay empty throughout, so that anything made through a
  // link shows up.
  const fs::path elsewhere = stage.root() / "elsewhere";
  fs::create_directories(elsewhere);
  const Case cases[] = {
      {"symlink to a folder outside", [&](const fs::path& at) { fs::create_directory_symlink(elsewhere, at); },
       "it is a symbolic link"},
      {"symlink to a missing folder", [&](const fs::path& at) { fs::create_directory_symlink(elsewhere / "x", at); },
       "it is a symbolic link"},
      {"file", [](const fs::path& at) { WriteFile(at, "x"); }, "it is not a folder"},
      {"folder of another user",
       [](const fs::path& at) {
         fs::create_directory(at);
         ASSERT_EQ(::chown(at.c_str(), kStranger, kStranger), 0);
       },
       "it belongs to user 65534, not to you", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !Root()) continue;
    // SetUp has already made this folder, so it must go before something else can take its place.
    // Where the previous case left a link, only the link is removed.
    fs::remove_all(folder);
    c.make(folder);
    const std::string message = "cannot open " + folder.string() + ": " + c.reason + "; remove it";
    EXPECT_EQ(ErrorOf([&] { OwnFolder::Open(folder.string()); }), message);
    // The folder is judged before the file in it, so the refusal names the folder and not
    // pairs.lock. O_CREAT is given so that following the link would leave a file in `elsewhere`.
    EXPECT_EQ(ErrorOf([&] { OpenOwnFile((folder / "pairs.lock").string(), O_RDWR | O_CREAT); }), message);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing made in the folder outside";
  }
}

}  // namespace
}  // namespace brisko
