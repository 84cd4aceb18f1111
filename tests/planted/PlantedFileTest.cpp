/*
 * Plants a link or another user's file where a program is about to write, runs the real hub or
 * pairs program, and checks that it refuses by name and leaves everything outside alone. Each row
 * gives the place, the runner and the expected exit code and message; the test combines it with
 * each kind of plant. The order matters: the world is built, the plant is put in place, the
 * outside folder is recorded, and only then does the program run. Captured stderr goes to the
 * world's root, not to the outside folder, so it does not disturb the comparison.
 */
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "HubLog.h"
#include "HubProcess.h"
#include "PlantedFile.h"

namespace brisko::test {

using namespace std::chrono_literals;
using hub::HubLog;

namespace {

constexpr uid_t kOtherUser = 65534;
// Stands both in the outside file and in the other user's file, so that truncating or appending
// shows as a changed text.
constexpr std::string_view kOutsideText = "[outside]\nuntouched=true\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything under `folder`: each path with its owner and, for a file, its text.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // lstat reports the owner of a link itself; stat would follow it and fail on one whose target
    // is missing.
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string& what = found[entry.path().string()];
    what = "owner " + std::to_string(info.st_uid);
    if (entry.is_regular_file()) what += ": " + ReadFile(entry.path());
  }
  return found;
}

// Puts the plant at `place`; what a link points to or another user's
// things are made under the outside folder.
void PlantAt(const fs::path& place, bool folder, Plant plant, const fs::path& outside) {
  // The rig may already have made something here, and a link or folder cannot be created over it.
  fs::remove_all(place);
  fs::create_directories(place.parent_path());
  switch (plant) {
    case Plant::LinkToMissing:
      fs::create_symlink(outside / "missing", place);
      return;
    case Plant::LinkToExisting:
      // For a folder row the link leads to the outside folder itself, so a program that followed
      // it would create its files there and change the snapshot.
      fs::create_symlink(folder ? outside : outside / "existing", place);
      return;
    case Plant::OtherUsers:
      if (folder) {
        fs::create_directory(place);
      } else {
        std::ofstream(place, std::ios::binary) << kOutsideText;
      }
      // lchown acts on the place itself and does not follow a link. Only root may give a file
      // away, which is why the test skips this plant for other users.
      ASSERT_EQ(::lchown(place.c_str(), kOtherUser, kOtherUser), 0);
      return;
  }
}

// A copy of the hub under a name of its own, so that nothing that ends
// hubs by name can take it for another's.
std::vector<std::string> HubArguments(const PlantedWorld& world) {
  std::vector<std::string> args = world.rig.Arguments();
  args.front() = world.rig.StageHub("brisko-hub-test-" + std::to_string(::getpid())).string();
  return args;
}

// Runs the hub until it exits, or until it has published its port and is
// told to stop.
Outcome RunHub(PlantedWorld& world) {
  hub::test::HubProcess hub(HubArguments(world), world.rig.Environment(), (world.root() / "hub.stderr").string());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The exit is polled first, so a hub that refuses to start is reported with its own code. One
    // that publishes its port is asked to stop, and its code then tells whether it ended normally.
    if (const auto code = hub.Wait(0ms)) return {code, hub.Stderr()};
    if (hub.Stderr().find("COM1: published at ") != std::string::npos) {
      hub.Signal(SIGTERM);
      const auto code = hub.Wait(5s);
      return {code, hub.Stderr()};
    }
    std::this_thread::sleep_for(10ms);
  }
  // No code equals any row's expected one, so the test fails and prints the added explanation.
  return {std::nullopt, hub.Stderr() + "(the hub neither exited nor published its port)"};
}

// The log has reached its bound, so the first line moves it aside.
Outcome RunHubOverAFullLog(PlantedWorld& world) {
  // Filled to the bound before the hub starts; without this the hub would have no reason to touch
  // hub.log.1.
  std::ofstream(world.state() / "hub.log", std::ios::binary) << std::string(HubLog::kDefaultBound, 'x');
  return RunHub(world);
}

Outcome RunPairs(PlantedWorld& world) {
  const std::vector<std::string> args = {BRISKO_PAIRS_PATH, "install", "1", "HiddenMode=yes",
                                         "PortName=COM1,EmuBR=no,AddRTTO=0,AddRITO=0"};
  hub::test::HubProcess pairs(args, world.rig.Environment(), (world.root() / "pairs.stderr").string());
  const auto code = pairs.Wait(10s);
  return {code, pairs.Stderr()};
}

// Used by kProgramRows, so it must stay above it: objects in one source file are initialised in
// the order of their definitions.
const std::string kElse = "something else is there; remove it";

// A refused log does not stop the hub, so those two rows expect 0. The other hub rows end with 1
// and the pairs rows with 11. The two publish rows replace the usual reason for a link with kElse.
const PlantedFileRow kProgramRows[] = {
    {"hub_log", [](const PlantedWorld& w) { return w.state() / "hub.log"; }, false, RunHub, 0, "open"},
    {"hub_log_older_half", [](const PlantedWorld& w) { return w.state() / "hub.log.1"; }, false, RunHubOverAFullLog, 0,
     "replace"},
    {"pair_lock", [](const PlantedWorld& w) { return w.state() / "pair-1.lock"; }, false, RunHub, 1, "open"},
    {"port_lock", [](const PlantedWorld& w) { return w.ports() / ".COM1.lock"; }, false, RunHub, 1, "open"},
    {"port_link", [](const PlantedWorld& w) { return w.ports() / "COM1"; }, false, RunHub, 1, "publish",
     kElse + " or choose another port name"},
    {"port_link_temporary", [](const PlantedWorld& w) { return w.ports() / ".COM1.new"; }, false, RunHub, 1, "publish",
     kElse},
    {"ports_folder", [](const PlantedWorld& w) { return w.ports(); }, true, RunHub, 1, "open"},
    {"pairs", [](const PlantedWorld& w) { return w.state() / "pairs"; }, false, RunPairs, 11, "open"},
    {"pairs_lock", [](const PlantedWorld& w) { return w.state() / "pairs.lock"; }, false, RunPairs, 11, "open"},
    {"pairs_temporary", [](const PlantedWorld& w) { return w.state() / "pairs.new"; }, false, RunPairs, 11, "create"},
    {"state_folder", [](const PlantedWorld& w) { return w.state(); }, true, RunPairs, 11, "open"},
};

}  // namespace

const Plant kPlants[3] = {Plant::LinkToMissing, Plant::LinkToExisting, Plant::OtherUsers};

PlantedWorld::PlantedWorld() {
  rig.AddBridge(hub::test::PlainBridge(1, 9));
  fs::create_directories(outside());
  std::ofstream(outside() / "existing", std::ios::binary) << kOutsideText;
}

std::string CaseName(const testing::TestParamInfo<PlantedFileCase>& info) {
  // Indexed by the value of Plant, so the names must follow the order of the enumerators.
  const char* plants[] = {"link_to_a_missing_file", "link_to_an_existing_file", "of_another_user"};
  return std::get<0>(info.param).name + "_" + plants[static_cast<int>(std::get<1>(info.param))];
}

TEST_P(PlantedFile, IsRefusedByNameAndNothingOutsideChanges) {
  const auto& [row, plant] = GetParam();
  if (plant == Plant::OtherUsers && ::geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
  PlantedWorld world;
  const fs::path place = row.place(world);
  PlantAt(place, row.folder, plant, world.outside());
  // Taken after planting, so the test's own changes are not counted, and before the run.
  const auto outsideBefore = Snapshot(world.outside());
  const std::string theirsBefore = plant == Plant::OtherUsers && !row.folder ? ReadFile(place) : "";

  const Outcome outcome = row.run(world);

  const std::string reason = plant == Plant::OtherUsers
                                 ? "it belongs to user " + std::to_string(kOtherUser) + ", not to you; remove it"
                                 : row.linkReason;
  const std::string message = "cannot " + row.verb + " " + place.string() + ": " + reason;
  EXPECT_NE(outcome.messages.find(message), std::string::npos) << "expected: " << message << "\n" << outcome.messages;
  EXPECT_EQ(outcome.code, row.code) << outcome.messages;
  EXPECT_EQ(Snapshot(world.outside()), outsideBefore) << "nothing outside is created or written";
  if (plant == Plant::OtherUsers) {
    struct stat info {};
    ASSERT_EQ(::lstat(place.c_str(), &info), 0) << "another user's " << place << " is left where it is";
    EXPECT_EQ(info.st_uid, kOtherUser);
    if (row.folder) {
      EXPECT_TRUE(fs::is_empty(place)) << "nothing is made in another user's folder";
    } else {
      EXPECT_EQ(ReadFile(place), theirsBefore);
    }
  } else {
    // symlink_status looks at the link itself, so this also holds for a link to a missing file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(place))) << "the link is left where it is";
  }
}

// Eleven rows with three plants each give 33 tests.
INSTANTIATE_TEST_SUITE_P(Programs, PlantedFile,
                         testing::Combine(testing::ValuesIn(kProgramRows), testing::ValuesIn(kPlants)), CaseName);

}  // namespace brisko::test
