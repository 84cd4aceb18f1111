// Starting the hub so that the start counts only when the hub confirms it.
// The real hub, staged under a name of this test's own, with private
// folders and a loopback server; fake hubs for what the real one never does.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "DriverTools.h"
#include "HubRig.h"
#include "HubStart.h"
#include "ProcessGuard.h"
#include "ServingHub.h"
#include "TestServer.h"

namespace brisko::hub::test {
namespace {

using brisko::test::ProcessGuard;

// Runs one table of hub starts: each row prepares a world of its own, starts a hub through
// StartConfirmedHub and compares the outcome, the line DescribeHubStart makes of it, and what is
// then found in the ports folder or among the processes. StarterWorld holds what the row's
// functions share: the rig, the server that the bridges name and the staged hub's path. The
// constructor must apply the rig's environment before any start, because the hubs are started from
// this very process. A hub that was confirmed keeps running after its start returns, so the
// destructor ends whichever one serves the folder.
struct StarterWorld {
  StarterWorld() { rig.ApplyEnvironment(); }
  // Runs before the members are destroyed, so the hub is ended while the rig and the server still
  // exist. It also runs in rows where no hub serves.
  ~StarterWorld() { EndServingHub(rig.portsDir().string()); }
  // A copy would end the same hub a second time, while the first world still uses it.
  StarterWorld(const StarterWorld&) = delete;
  StarterWorld& operator=(const StarterWorld&) = delete;

  HubStartSettings Settings(std::chrono::milliseconds bound = kHubReadyBound) const {
    return HubStartSettings{rig.stage().driverDir().string(), false, bound};
  }
  // The staged real hub, started with the rig's parameter text and `extra` behind it.
  HubStart StartRealHub(const std::string& extra = "") {
    // Staged on the first call only; a second start in the same world runs the same file. The pid
    // in the name keeps test processes that run side by side apart.
    if (hub.empty()) hub = rig.StageHub("brisko-hub-test-" + std::to_string(::getpid()));
    // `extra` is joined on as it stands, so it must bring its own leading space, as " --bogus"
    // does.
    return StartConfirmedHub(QuotedCommand(hub.string(), rig.Params() + extra), Settings());
  }
  // A fake hub that does `behaviour` (see FakeTool), started with a bound of 1 s.
  HubStart StartFakeHub(const std::string& behaviour) const {
    // FakeRuns builds the same name to find the recorded calls; the two must stay alike.
    const std::string name = "brisko-hub-fake-" + std::to_string(::getpid());
    const auto path = rig.stage().StageFakeTool(name);
    rig.stage().SetBehaviour(name, behaviour);
    // The row whose fake never answers expects "within 1 s" in its text, so this bound and that
    // text change together.
    return StartConfirmedHub(QuotedCommand(path.string(), ""), Settings(1s));
  }
  std::vector<brisko::test::ToolCall> FakeRuns() const {
    return rig.stage().Calls("brisko-hub-fake-" + std::to_string(::getpid()));
  }
  // Looks at the link itself without following it: a link whose target is gone still counts, a
  // regular file of that name does not.
  bool Published(std::string_view port) const { return fs::is_symlink(fs::symlink_status(rig.PortPath(port))); }

  HubRig rig;
  TestServer server{TestServer::Mode::Collect};
  fs::path hub;
  std::optional<HubStart> earlier;  // a start made while arranging
};

// The test calls these in the order they stand. `arrange` may be null, the other functions may
// not. `description` is a function because some texts hold paths and pids that exist only once the
// world does.
struct StarterCase {
  std::string name;
  std::function<void(StarterWorld&)> arrange;
  std::function<HubStart(StarterWorld&)> start;
  HubStartOutcome outcome;
  std::function<std::string(const StarterWorld&)> description;  // DescribeHubStart's line
  std::function<void(StarterWorld&, const HubStart&)> check;
};

void PrintTo(const StarterCase& row, std::ostream* out) { *out << row.name; }

const auto kOneBridge = [](StarterWorld& w) { w.rig.AddBridge(PlainBridge(1, w.server.port())); };
const auto kRealHub = [](StarterWorld& w) { return w.StartRealHub(); };
// For starts that must leave neither a serving hub nor a port link behind.
const auto kNothingServes = [](StarterWorld& w, const HubStart& /*start*/) {
  EXPECT_EQ(FindServingHub(w.rig.portsDir().string()), std::nullopt);
  EXPECT_FALSE(w.Published("COM1"));
};

void EveryBridgeUp(StarterWorld& w, const HubStart& start) {
  EXPECT_EQ(start.published,
            (std::vector<PublishedBridge>{{1, "COM1", w.rig.PortPath("COM1")}, {2, "COM2", w.rig.PortPath("COM2")}}));
  EXPECT_EQ(start.leftOut, std::vector<LeftOutBridge>{});
  EXPECT_EQ(FindServingHub(w.rig.portsDir().string()), start.pid) << "the pid reported is the hub that serves";
  // Checked without waiting: the links must be there by the time the start has returned.
  EXPECT_TRUE(w.Published("COM1") && w.Published("COM2")) << "published before the start counts";
  EXPECT_TRUE(w.server.WaitConnected(true));
}

void OneBridgeLeftOut(StarterWorld& w, const HubStart& start) {
  EXPECT_EQ(start.published, (std::vector<PublishedBridge>{{1, "COM1", w.rig.PortPath("COM1")}}));
  // The port name is empty as the pair was never installed, so the row's text says "bridge of pair
  // 2" where a known port gives "COM1: ...".
  EXPECT_EQ(start.leftOut, (std::vector<LeftOutBridge>{{2, "", "no such port pair; install it with brisko-pairs"}}));
  EXPECT_EQ(FindServingHub(w.rig.portsDir().string()), start.pid);
}

void NoBridgeSetUp(StarterWorld& w, const HubStart& start) {
  EXPECT_EQ(start.leftOut, (std::vector<LeftOutBridge>{{1, "COM1",
                                                        "cannot publish " + w.rig.PortPath("COM1") +
                                                            ": something else is there; remove it or choose "
                                                            "another port name"}}));
  EXPECT_EQ(FindServingHub(w.rig.portsDir().string()), std::nullopt);
  // HubsOwn leaves out the ports of installed pairs, so the file at COM1 does not show up here and
  // needs the check below.
  EXPECT_EQ(w.rig.HubsOwn(w.rig.portsDir()), std::vector<std::string>{}) << "the hub leaves nothing of its own";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(w.rig.PortPath("COM1")))) << "the user's file is left alone";
}

void FolderServedAlready(StarterWorld& w, const HubStart& start) {
  ASSERT_TRUE(w.earlier);
  // Unless the first start worked, the second one's refusal would prove nothing.
  ASSERT_EQ(w.earlier->outcome, HubStartOutcome::Started) << DescribeHubStart(*w.earlier);
  EXPECT_EQ(start.reason,
            "another hub (pid " + std::to_string(w.earlier->pid) + ") already serves " + w.rig.portsDir().string());
  EXPECT_EQ(FindServingHub(w.rig.portsDir().string()), w.earlier->pid) << "the first hub serves on";
  EXPECT_TRUE(w.Published("COM1"));
}

void FakeEnded(StarterWorld& w, const HubStart& /*start*/) {
  // One recorded run also shows that the start was not tried again. It must hold before front() is
  // called.
  ASSERT_EQ(w.FakeRuns().size(), 1U);
  const ProcessGuard fake(w.FakeRuns().front().pid);
  // Its end of the pipe closes a moment before it has ended.
  EXPECT_TRUE(brisko::test::WaitUntil([&] { return !fake.Running(); })) << "no unconfirmed hub keeps running";
}

const std::vector<StarterCase> kStarterCases = {
    {"ready_with_every_bridge",
     [](StarterWorld& w) {
       kOneBridge(w);
       w.rig.AddBridge(PlainBridge(2, w.server.port()));
     },
     kRealHub, HubStartOutcome::Started, [](const StarterWorld&) { return "every bridge runs"; }, EveryBridgeUp},
    {"ready_with_a_bridge_left_out",
     [](StarterWorld& w) {
       kOneBridge(w);
       w.rig.AddBridge(PlainBridge(2, w.server.port()), false);
     },
     kRealHub, HubStartOutcome::Started,
     [](const StarterWorld&) { return "bridge of pair 2: no such port pair; install it with brisko-pairs"; },
     OneBridgeLeftOut},
    {"refused_for_an_option_outside_the_grammar", kOneBridge,
     [](StarterWorld& w) { return w.StartRealHub(" --bogus"); }, HubStartOutcome::Refused,
     [](const StarterWorld&) { return "the hub refused: argument 12 '--bogus': unknown option --bogus"; },
     kNothingServes},
    {"refused_when_no_bridge_can_be_set_up",
     [](StarterWorld& w) {
       kOneBridge(w);
       // Without the folder the stream below would fail to open and say nothing, and COM1 would be
       // free for the hub.
       fs::create_directories(w.rig.portsDir());
       std::ofstream(w.rig.PortPath("COM1")) << "a file of the user's\n";
     },
     kRealHub, HubStartOutcome::Refused,
     [](const StarterWorld& w) {
       return "the hub refused: no bridge could be set up\nCOM1: cannot publish " + w.rig.PortPath("COM1") +
              ": something else is there; remove it or choose another port name";
     },
     NoBridgeSetUp},
    {"refused_when_another_hub_serves_the_ports_folder",
     [](StarterWorld& w) {
       kOneBridge(w);
       // Kept because the expected texts name this hub's pid. It serves on through the second
       // start, until the world goes.
       w.earlier = w.StartRealHub();
     },
     kRealHub, HubStartOutcome::Refused,
     [](const StarterWorld& w) {
       return "the hub refused: another hub (pid " + std::to_string(w.earlier->pid) + ") already serves " +
              w.rig.portsDir().string();
     },
     FolderServedAlready},
    {"fake_hub_that_exits_before_ready", nullptr, [](StarterWorld& w) { return w.StartFakeHub("exit 1"); },
     HubStartOutcome::EndedBeforeReady, [](const StarterWorld&) { return "the hub ended before it reported ready"; },
     FakeEnded},
    {"fake_hub_killed_before_ready", nullptr, [](StarterWorld& w) { return w.StartFakeHub("signal 9"); },
     HubStartOutcome::EndedBeforeReady, [](const StarterWorld&) { return "the hub ended before it reported ready"; },
     FakeEnded},
    {"fake_hub_that_never_answers_is_ended_after_the_bound", nullptr,
     [](StarterWorld& w) { return w.StartFakeHub("run"); }, HubStartOutcome::NoAnswer,
     [](const StarterWorld&) { return "the hub gave no answer within 1 s; it was ended"; }, FakeEnded},
    {"hub_that_cannot_be_started", nullptr,
     [](StarterWorld& w) {
       // Nothing is staged under this name, so the system's own error text ends up in the
       // description.
       return StartConfirmedHub(QuotedCommand((w.rig.stage().driverDir() / "missing-hub").string(), ""), w.Settings());
     },
     HubStartOutcome::NotStarted,
     [](const StarterWorld& w) {
       return "cannot start " + (w.rig.stage().driverDir() / "missing-hub").string() + ": No such file or directory";
     },
     [](StarterWorld& w, const HubStart& start) {
       kNothingServes(w, start);
       EXPECT_EQ(start.pid, 0);
     }},
};

class HubStartTest : public testing::TestWithParam<StarterCase> {};

TEST_P(HubStartTest, CountsAStartOnlyWhenTheHubConfirmsIt) {
  const StarterCase& row = GetParam();
  StarterWorld world;
  // Calling an empty std::function would throw, and the rows with fakes have nothing to arrange.
  if (row.arrange) row.arrange(world);
  const HubStart start = row.start(world);
  // EXPECT rather than ASSERT, so that a wrong outcome still gets its description and state
  // checked.
  EXPECT_EQ(start.outcome, row.outcome) << DescribeHubStart(start);
  EXPECT_EQ(DescribeHubStart(start), row.description(world));
  row.check(world, start);
}

// The row names become parts of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Starts, HubStartTest, testing::ValuesIn(kStarterCases),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub::test
