// The port link replaces only our own stale link: whatever else stands at
// the port's path, or at its temporary name, stays as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileLock.h"
#include "PortLink.h"
#include "StagedInstall.h"

namespace brisko::hub {
namespace {

namespace fs = std::filesystem;

// The checks compare the text of the link and never open its target, so the test itself needs no
// terminal of this number.
constexpr const char* kTarget = "/dev/pts/4242";

// One row plants something at `at`, tries to publish COM1, and expects either success or a refusal
// that names the planted path.
struct PlantCase {
  std::string name;
  std::string at;  // the planted name in the ports folder
  // Null plants nothing. `outside` is a file next to the ports folder, which a planted link can
  // point to.
  std::function<void(const fs::path& at, const fs::path& outside)> plant;
  std::string refusal;  // after "cannot publish <folder>/<at>: "; empty when the link is made
  // Giving a link to another user takes root, so without root such a row is skipped, not failed.
  bool needsRoot = false;
};

void PrintTo(const PlantCase& row, std::ostream* out) { *out << row.name; }

// What stands at `path`, as a text to compare before and after.
std::string Describe(const fs::path& path) {
  // The status is that of the name itself, not of what a link points to. A link to a missing
  // terminal is thus still told as a link, not as "nothing".
  const auto status = fs::symlink_status(path);
  if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
  if (fs::is_directory(status)) return "folder";
  if (!fs::exists(status)) return "nothing";
  std::ifstream in(path);
  std::string text;
  // The first line without its newline is enough to tell the planted files apart: "not ours\n"
  // becomes "file 'not ours'".
  std::getline(in, text);
  return "file '" + text + "'";
}

class PortLinkPlant : public testing::TestWithParam<PlantCase> {};

// Publishes over the planted thing, then checks one of two ends: the link made and later removed,
// or an error with the planted thing unchanged. In both, the file outside must keep its text,
// which shows that no planted link was written through.
TEST_P(PortLinkPlant, ReplacesOnlyOurStaleLink) {
  const PlantCase& row = GetParam();
  if (row.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
  test::StagedInstall stage;
  const fs::path ports = stage.root() / "ports";
  const fs::path link = ports / "COM1";
  const fs::path outside = stage.root() / "outside";
  std::ofstream(outside) << "not ours\n";
  fs::create_directories(ports);
  if (row.plant) row.plant(ports / row.at, outside);
  // Taken after planting and before publishing, so that a refusal can be checked against it below.
  const std::string planted = Describe(ports / row.at);

  // Optional, so that a constructor that throws leaves it empty, and a published link can be ended
  // at a chosen moment.
  std::optional<PortLink> published;
  try {
    published.emplace(link.string(), kTarget);
    // Reached when nothing was thrown: a row that expects a refusal fails here and shows the text
    // it missed.
    EXPECT_EQ(row.refusal, "") << "published";
  } catch (const std::exception& error) {
    // The message names the path that is in the way, so for a plant at the temporary name it holds
    // .COM1.new, not COM1.
    EXPECT_EQ(error.what(), "cannot publish " + (ports / row.at).string() + ": " + row.refusal);
  }
  EXPECT_EQ(Describe(outside), "file 'not ours'");
  if (published) {
    EXPECT_EQ(Describe(link), std::string("link to ") + kTarget);
    EXPECT_FALSE(fs::exists(fs::symlink_status(ports / ".COM1.new"))) << "the temporary link is gone";
    // Destroying the PortLink must take the link away.
    published.reset();
    EXPECT_EQ(Describe(link), "nothing") << "removed when the bridge goes";
  } else {
    EXPECT_EQ(Describe(ports / row.at), planted) << "left as it was";
  }
}

// The target is captured by value, because the returned function runs long after the call that
// made it, when its row is tested.
const auto kLinkTo = [](const std::string& target) {
  return [target](const fs::path& at, const fs::path&) { fs::create_symlink(target, at); };
};
const auto kLinkOutside = [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); };
// A CUSE device of this user's name (PrivateDeviceName.h), as a keeper that ended left a link to it.
std::string OurCuseDevice(const std::string& port = "COM1") {
  // For user 1000 and COM1 this gives /dev/brisko-1000-COM1. The user's number in the name is what
  // tells our device from another user's.
  return "/dev/brisko-" + std::to_string(::geteuid()) + "-" + port;
}
const std::string kElse = "something else is there; remove it or choose another port name";

// An empty refusal marks the rows that must publish: no plant, a link to a terminal at either
// name, and a link to this user's own CUSE device. The near misses differ in one detail each, such
// as the next user's number or no number at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, PortLinkPlant,
    testing::Values(
        PlantCase{"nothing_there", "COM1", nullptr, ""},
        PlantCase{"our_stale_link_is_replaced", "COM1", kLinkTo("/dev/pts/7"), ""},
        PlantCase{"a_crashed_publish_leaves_a_temporary_link_that_is_replaced", ".COM1.new", kLinkTo("/dev/pts/7"), ""},
        PlantCase{"a_regular_file_is_refused", "COM1",
                  [](const fs::path& at, const fs::path&) { std::ofstream(at) << "a user's file\n"; }, kElse},
        PlantCase{"a_symlink_elsewhere_is_refused", "COM1", kLinkOutside, kElse},
        PlantCase{"a_symlink_to_another_device_is_refused", "COM1", kLinkTo("/dev/ttyS0"), kElse},
        PlantCase{"our_stale_cuse_link_is_replaced", "COM1", kLinkTo(OurCuseDevice()), ""},
        PlantCase{"a_cuse_link_of_another_users_device_is_refused", "COM1",
                  kLinkTo("/dev/brisko-" + std::to_string(::geteuid() + 1) + "-COM1"), kElse},
        PlantCase{"a_symlink_to_a_device_that_only_begins_like_ours_is_refused", "COM1", kLinkTo("/dev/brisko-COM1"),
                  kElse},
        PlantCase{"a_folder_is_refused", "COM1", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
                  kElse},
        PlantCase{"a_symlink_elsewhere_at_the_temporary_name_is_refused", ".COM1.new", kLinkOutside,
                  "something else is there; remove it"},
        PlantCase{"a_pty_link_of_another_user_is_refused", "COM1",
                  [](const fs::path& at, const fs::path&) {
                    // The same target that is replaced in the rows above, so the owner alone makes
                    // the difference.
                    fs::create_symlink("/dev/pts/7", at);
                    // lchown changes the link itself; chown would follow it to the terminal.
                    ASSERT_EQ(::lchown(at.c_str(), 65534, 65534), 0);
                  },
                  "it belongs to user 65534, not to you; remove it", true}),
    [](const auto& row) { return row.param.name; });

// The links that an ended keeper left, to a pty or to a CUSE device of this
// user's, go; the link of a port whose lock is held, and links elsewhere, stay.
TEST(SweepStaleLinks, RemovesOurStaleLinksOfEitherKindAndNothingElse) {
  // COM1 and COM2 are ours and free, so they go. COM3 carries another user's number, COM4 is
  // another kind of device, and COM5 is ours but locked.
  test::StagedInstall stage;
  const fs::path ports = stage.root() / "ports";
  fs::create_directories(ports);
  fs::create_symlink("/dev/pts/4242", ports / "COM1");
  fs::create_symlink(OurCuseDevice("COM2"), ports / "COM2");
  fs::create_symlink("/dev/brisko-" + std::to_string(::geteuid() + 1) + "-COM3", ports / "COM3");
  fs::create_symlink("/dev/ttyS0", ports / "COM4");
  fs::create_symlink(OurCuseDevice("COM5"), ports / "COM5");
  // Held until the test ends, and so during the sweep: the lock alone keeps COM5, whose link is
  // otherwise as stale as that of COM2.
  const auto held = FileLock::TryTake((ports / PortLockName("COM5")).string());
  ASSERT_TRUE(held);
  std::vector<std::string> removed = SweepStaleLinks(ports.string());
  // Sorted, so that the check does not depend on the order in which the sweep meets the links.
  std::ranges::sort(removed);
  EXPECT_EQ(removed, (std::vector<std::string>{"COM1", "COM2"}));
  for (const char* kept : {"COM3", "COM4", "COM5"})
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(ports / kept))) << kept;
}

}  // namespace
}  // namespace brisko::hub
