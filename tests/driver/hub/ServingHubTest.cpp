// Finding and ending the hub that serves one ports folder, among processes
// that must be left alone: a program that only has the hub's name, a hub of
// another ports folder, and what a killed hub left behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <ostream>
#include <vector>

#include "HubLockFile.h"
#include "HubRig.h"
#include "ServingHub.h"
#include "Spawn.h"
#include "TestServer.h"

namespace brisko::hub::test {
namespace {

struct ServingWorld {
  ServingWorld() { ours.AddBridge(PlainBridge(1, server.port())); }

  // A copy of sleep named like the hub, in a folder of its own.
  void StartNamesake() {
    const fs::path copy = ours.stage().root() / "elsewhere" / "brisko-hub";
    fs::create_directories(copy.parent_path());
    fs::copy_file("/bin/sleep", copy);
    // Our child until the end of the test, so its id cannot be reused meanwhile.
    namesake = std::make_unique<ChildProcess>(SpawnChild({{copy.string(), "600"}, {}, false}));
  }
  // A real hub of another ports folder.
  void StartOtherHub() {
    other.AddBridge(PlainBridge(1, server.port()));
    otherHub = other.StartHubAndWait("COM1");
  }

  TestServer server{TestServer::Mode::Collect};
  HubRig ours;
  HubRig other;
  std::unique_ptr<ChildProcess> namesake;
  std::unique_ptr<HubProcess> otherHub;
  std::unique_ptr<HubProcess> ourHub;  // the one to be found, if any
};

struct ServingCase {
  std::string name;
  std::function<void(ServingWorld&)> arrange;
};

void PrintTo(const ServingCase& row, std::ostream* out) { *out << row.name; }

const std::vector<ServingCase> kServingCases = {
    {"a_program_named_like_the_hub_in_another_folder", [](ServingWorld& w) { w.StartNamesake(); }},
    {"a_hub_serving_another_ports_folder", [](ServingWorld& w) { w.StartOtherHub(); }},
    {"the_lock_file_of_a_killed_hub_naming_a_live_process",
     [](ServingWorld& w) {
       w.StartNamesake();
       auto killed = w.ours.StartHubAndWait("COM1");
       killed->Signal(SIGKILL);
       ASSERT_EQ(killed->Wait(), -SIGKILL);
       const auto lockFile = HubLockPath(w.ours.portsDir().string());
       ASSERT_TRUE(fs::exists(lockFile)) << "a killed hub leaves its lock file";
       std::ofstream(lockFile, std::ios::trunc) << w.namesake->pid() << "\n";
     }},
    {"a_lock_file_that_is_a_link_to_a_served_one",
     [](ServingWorld& w) {
       w.StartOtherHub();
       fs::create_directories(w.ours.portsDir());
       fs::create_symlink(HubLockPath(w.other.portsDir().string()), HubLockPath(w.ours.portsDir().string()));
     }},
    {"the_hub_serving_this_folder_among_the_others",
     [](ServingWorld& w) {
       w.StartNamesake();
       w.StartOtherHub();
       w.ourHub = w.ours.StartHubAndWait("COM1");
     }},
};

class ServingHubTest : public testing::TestWithParam<ServingCase> {};

TEST_P(ServingHubTest, FindsAndEndsOnlyTheHubOfThisFolder) {
  ServingWorld world;
  GetParam().arrange(world);
  const std::string folder = world.ours.portsDir().string();
  const std::optional<pid_t> expected =
      world.ourHub ? std::optional<pid_t>(world.ourHub->pid()) : std::optional<pid_t>();

  EXPECT_EQ(FindServingHub(folder), expected);
  EXPECT_EQ(EndServingHub(folder), world.ourHub ? HubEnding::Ended : HubEnding::NoHub);

  if (world.ourHub) {
    EXPECT_EQ(world.ourHub->Wait(), 0) << "ended with SIGTERM, it stops cleanly";
    EXPECT_EQ(world.ours.HubsOwn(folder), std::vector<std::string>{}) << "its lock and status went with it";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(world.ours.PortPath("COM1")))) << "the port stays its keeper's";
    EXPECT_EQ(FindServingHub(folder), std::nullopt);
  }
  if (world.namesake) {
    EXPECT_FALSE(world.namesake->Ended()) << "a namesake is never ended";
  }
  if (world.otherHub) {
    EXPECT_EQ(world.otherHub->Wait(0ms), std::nullopt) << "another folder's hub is never ended";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(world.other.PortPath("COM1"))));
  }
}

INSTANTIATE_TEST_SUITE_P(Processes, ServingHubTest, testing::ValuesIn(kServingCases),
                         [](const auto& row) { return row.param.name; });

// A lock file that another user could have made proves nothing, and the
// hub refuses to serve under it.
TEST(ServingHubOwner, LockFileOfAnotherUserIsNoHubAndRefusesTheHub) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TestServer server(TestServer::Mode::Collect);
  HubRig rig;
  rig.AddBridge(PlainBridge(1, server.port()));
  auto owner = rig.StartHubAndWait("COM1");
  const std::string lockFile = HubLockPath(rig.portsDir().string());
  ASSERT_EQ(::chown(lockFile.c_str(), 65534, 65534), 0);

  EXPECT_EQ(FindServingHub(rig.portsDir().string()), std::nullopt);
  EXPECT_EQ(EndServingHub(rig.portsDir().string()), HubEnding::NoHub);
  EXPECT_EQ(owner->Wait(0ms), std::nullopt);

  auto second = rig.StartHub("second");
  EXPECT_EQ(second->Wait(), 1);
  EXPECT_NE(second->Stderr().find("cannot open " + lockFile + ": it belongs to user 65534, not to you; remove it"),
            std::string::npos)
      << second->Stderr();
}

}  // namespace
}  // namespace brisko::hub::test
