// Changing the bridges of a running hub in place, through its control
// socket as the clients do (HubApply.h): a real hub over real ptys and
// loopback TCP, in private folders. What did not change keeps its TCP
// connection and every byte in flight; what changed reconnects with its new
// settings; what was added starts and what was removed ends; what the hub
// refuses changes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "HubApply.h"
#include "HubRig.h"
#include "ProcessGuard.h"
#include "SerialPort.h"
#include "SocketExchange.h"
#include "StatusClient.h"
#include "StatusServer.h"
#include "TestServer.h"
#include "UniqueFd.h"

namespace brisko::hub::test {
namespace {

namespace fs = std::filesystem;
using brisko::test::WaitUntil;
using ::testing::HasSubstr;
using ::testing::Not;

// Half of what the first test sends each way: 32 KiB before the change and 32 KiB after it, 64 KiB
// in all.
constexpr std::size_t kHalf = std::size_t{32} * 1024;

// Keeps a rig and one running hub. StartWith brings the hub up with a first set of bridges;
// ApplyBridges then rewrites the rig's list and sends the resulting text over the control socket.
// hub_ is declared after rig_, so it is destroyed first, while the rig it runs in still exists.
class HubApplyTest : public testing::Test {
 protected:
  std::string ControlPath() const { return (rig_.portsDir() / std::string(kControlSocketName)).string(); }

  // The rig's bridges are now those of `bridges` (their pairs installed already).
  HubStart ApplyBridges(const std::vector<TBridgeRec>& bridges) {
    // The list is replaced as a whole because an apply carries the full set: a bridge that is not
    // named again is removed.
    rig_.ClearBridges();
    for (const TBridgeRec& bridge : bridges) rig_.AddBridge(bridge, false);
    return ApplyToHub(ControlPath(), rig_.ParamsAsRun());
  }

  // Whether the hub relays `port`: its status has the bridge. The port
  // itself is the keeper's, there as long as its pair is installed.
  bool Relayed(std::string_view port) const {
    // Asks the hub anew on each call, so the answer is the state at that moment.
    const StatusAnswer status = AskHubStatus((rig_.portsDir() / StatusServer::kSocketName).string());
    return std::ranges::any_of(status.document.bridges,
                               [port](const BridgeStatus& bridge) { return bridge.port == port; });
  }

  // Installs the pairs of both lists, then narrows the parameters to `bridges`, so that a later
  // apply can add one of `alsoInstalled` without installing anything. `bridges` must not be empty,
  // as its last port is the one waited for. A failed ASSERT here leaves only this helper, not the
  // test that called it.
  void StartWith(const std::vector<TBridgeRec>& bridges, const std::vector<TBridgeRec>& alsoInstalled = {}) {
    for (const TBridgeRec& bridge : bridges) rig_.AddBridge(bridge);
    for (const TBridgeRec& bridge : alsoInstalled) rig_.AddBridge(bridge);
    rig_.ClearBridges();
    for (const TBridgeRec& bridge : bridges) rig_.AddBridge(bridge, false);
    hub_ = rig_.StartHubAndWait(bridges.back().COM.str());
    // The port being there does not yet mean that the control socket is, and the tests need both.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(ControlPath()); })) << hub_->Stderr();
  }

  HubRig rig_;
  std::unique_ptr<HubProcess> hub_;
};

TEST_F(HubApplyTest, AnEditReconnectsItsBridgeAndLeavesTheOtherConnectionAndItsBytesAlone) {
  TestServer steady(TestServer::Mode::Collect);
  TestServer before(TestServer::Mode::Collect);
  TestServer after(TestServer::Mode::Collect);
  StartWith({PlainBridge(1, steady.port()), PlainBridge(2, before.port())});
  ASSERT_TRUE(steady.WaitConnected(true));
  ASSERT_TRUE(before.WaitConnected(true));
  // Stays open across the change, as a program's port would.
  SerialPort port(rig_.PortPath("COM1"));

  // Half of each direction is under way as the change is made: the
  // server's half waits unread in the hub and the port.
  const Bytes toServer = RandomBytes(2 * kHalf, 1);
  const Bytes toPort = RandomBytes(2 * kHalf, 2);
  // Neither half is read before the apply, so both have to survive it.
  port.Write(Bytes(toServer.begin(), toServer.begin() + kHalf));
  steady.Send(Bytes(toPort.begin(), toPort.begin() + kHalf));

  // Only the server of COM2 differs from the start, so COM1 must be recognised as unchanged.
  const HubStart applied = ApplyBridges({PlainBridge(1, steady.port()), PlainBridge(2, after.port())});
  ASSERT_EQ(applied.outcome, HubStartOutcome::Started) << applied.reason << hub_->Stderr();
  // The same process id shows that the running hub made the change, not a new one started in its
  // place.
  EXPECT_EQ(applied.pid, hub_->pid());
  ASSERT_EQ(applied.published.size(), 2U);
  EXPECT_EQ(applied.published[0].port, "COM1");
  EXPECT_EQ(applied.published[1].port, "COM2");
  EXPECT_TRUE(applied.leftOut.empty());

  port.Write(Bytes(toServer.begin() + kHalf, toServer.end()));
  steady.Send(Bytes(toPort.begin() + kHalf, toPort.end()));
  // Compares the whole 64 KiB, so a byte lost, doubled or reordered around the change fails the
  // test.
  EXPECT_EQ(steady.WaitReceived(toServer.size()), toServer);
  EXPECT_EQ(port.Read(toPort.size()), toPort);
  // connected() alone would also hold after a drop and a reconnect; the count of accepted
  // connections tells them apart.
  EXPECT_EQ(steady.accepted(), 1) << "the unchanged bridge reconnected";
  EXPECT_TRUE(steady.connected());

  EXPECT_TRUE(after.WaitConnected(true)) << "the edited bridge did not connect to its new server";
  EXPECT_TRUE(before.WaitConnected(false)) << "the edited bridge stayed with its old server";
  EXPECT_EQ(before.accepted(), 1);
  EXPECT_TRUE(Relayed("COM2"));
  EXPECT_THAT(hub_->Stderr(), HasSubstr("changed the bridges in place: 1 kept, 1 set up anew, 0 left out"));
}

TEST_F(HubApplyTest, AddedBridgesStartAndRemovedOnesEnd) {
  TestServer first(TestServer::Mode::Collect);
  TestServer second(TestServer::Mode::Collect);
  // The pair of COM2 is installed but its bridge is not among the parameters yet.
  StartWith({PlainBridge(1, first.port())}, {PlainBridge(2, second.port())});
  ASSERT_TRUE(first.WaitConnected(true));
  EXPECT_FALSE(Relayed("COM2"));

  const HubStart added = ApplyBridges({PlainBridge(1, first.port()), PlainBridge(2, second.port())});
  ASSERT_EQ(added.outcome, HubStartOutcome::Started) << added.reason;
  EXPECT_TRUE(second.WaitConnected(true));
  EXPECT_TRUE(Relayed("COM2"));
  EXPECT_EQ(added.published.at(1).path, rig_.PortPath("COM2"));

  // The bridge that stays moves up to the first place of the text.
  const HubStart removed = ApplyBridges({PlainBridge(2, second.port())});
  ASSERT_EQ(removed.outcome, HubStartOutcome::Started) << removed.reason;
  EXPECT_TRUE(first.WaitConnected(false)) << "the removed bridge kept its connection";
  EXPECT_FALSE(Relayed("COM1"));
  // Nobody reads this port as a program would, and 256 KiB is more than a pty buffers, so the
  // write ends in time only if something keeps emptying the other end.
  EXPECT_TRUE(SerialPort(rig_.PortPath("COM1")).WriteWithin(RandomBytes(std::size_t{256} * 1024, 3), 10s))
      << "the removed bridge's port went back to its keeper, which drops what a program writes";
  ASSERT_EQ(removed.published.size(), 1U);
  EXPECT_EQ(removed.published[0].port, "COM2");
  EXPECT_EQ(first.accepted(), 1);
  // Now first instead of second, the bridge still has its one connection: a move in the text is no
  // change.
  EXPECT_EQ(second.accepted(), 1) << "the bridge that stayed reconnected";
  EXPECT_TRUE(second.connected());

  // A wait of zero only looks: nullopt means that the process still runs after losing a bridge.
  EXPECT_EQ(hub_->Wait(0ms), std::nullopt) << "the hub ended";
}

TEST_F(HubApplyTest, TheStatusNamesWhatTheLastApplyLeftOut) {
  TestServer first(TestServer::Mode::Collect);
  TestServer second(TestServer::Mode::Collect);
  StartWith({PlainBridge(1, first.port())}, {PlainBridge(2, second.port())});
  const std::string statusPath = (rig_.portsDir() / ".hub.status").string();
  // Fetches the status again on each call, to compare it before and after each apply.
  const auto leftOut = [&] { return AskHubStatus(statusPath).document.leftOut; };
  EXPECT_TRUE(leftOut().empty());

  // Bridge 3 has no pair installed: the apply leaves it out.
  const HubStart blocked =
      ApplyBridges({PlainBridge(1, first.port()), PlainBridge(2, second.port()), PlainBridge(3, second.port())});
  // One bridge that cannot be set up does not refuse the apply; the others go on.
  ASSERT_EQ(blocked.outcome, HubStartOutcome::Started) << blocked.reason;
  ASSERT_EQ(blocked.leftOut.size(), 1U);
  EXPECT_EQ(leftOut(), blocked.leftOut) << "the status names the bridge that the apply left out, as its report did";

  // Bridge 3 is no longer asked for, so the list must be that of the last apply and not a growing
  // one.
  const HubStart mended = ApplyBridges({PlainBridge(1, first.port()), PlainBridge(2, second.port())});
  ASSERT_EQ(mended.outcome, HubStartOutcome::Started) << mended.reason;
  EXPECT_TRUE(mended.leftOut.empty());
  EXPECT_TRUE(leftOut().empty()) << "a bridge that runs now is no longer named as left out";
}

// One text that the hub must refuse. `params` is a function because a row may need the rig and the
// server's port, which exist only once the test runs; `reason` and `leftOut` are compared in full.
struct RefusedApply {
  const char* name;
  std::function<std::string(HubRig&, unsigned serverPort)> params;
  std::string reason;
  std::vector<LeftOutBridge> leftOut;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
// bytes of the struct.
void PrintTo(const RefusedApply& row, std::ostream* out) { *out << row.name; }

const RefusedApply kRefusedApplies[] = {
    {"TextOutsideTheGrammar",
     [](HubRig&, unsigned) { return std::string(" --bogus"); },
     "argument 1 '--bogus': unknown option --bogus",
     {}},
    {"NoBridgeThatCanBeSetUp",
     [](HubRig& rig, unsigned serverPort) {
       // Replaces the rig's bridges with one whose pair was never installed, so nothing in the new
       // text can be set up.
       rig.ClearBridges();
       rig.AddBridge(PlainBridge(7, serverPort), false);
       return rig.ParamsAsRun();
     },
     "no bridge of the new parameters could be set up",
     {LeftOutBridge{7, "", "no such port pair; install it with brisko-pairs"}}},
};

class HubRefusedApplyTest : public HubApplyTest, public testing::WithParamInterface<RefusedApply> {};

TEST_P(HubRefusedApplyTest, LeavesTheBridgesAsTheyRun) {
  TestServer server(TestServer::Mode::Echo);
  StartWith({PlainBridge(1, server.port())});
  ASSERT_TRUE(server.WaitConnected(true));
  SerialPort port(rig_.PortPath("COM1"));
  // Taken before params() is called, as a row may replace the rig's bridges; afterwards
  // ParamsAsRun() would give the refused text.
  const std::string runs = rig_.ParamsAsRun();

  const HubStart refused = ApplyToHub(ControlPath(), GetParam().params(rig_, server.port()));
  EXPECT_EQ(refused.outcome, HubStartOutcome::Refused);
  EXPECT_EQ(refused.reason, GetParam().reason);
  EXPECT_EQ(refused.leftOut, GetParam().leftOut);

  // The server echoes, so one round trip proves both directions of the old bridge after the
  // refusal.
  const Bytes data = RandomBytes(4096, 3);
  port.Write(data);
  EXPECT_EQ(port.Read(data.size()), data);
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_TRUE(Relayed("COM1"));
  EXPECT_EQ(AskHubRuns(ControlPath(), runs), HubRuns::Same) << "the hub forgot what it runs";
  EXPECT_THAT(hub_->Stderr(), HasSubstr("change refused: " + GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(Texts, HubRefusedApplyTest, testing::ValuesIn(kRefusedApplies),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(HubApplyTest, TellsWhetherItRunsATextAndRemembersTheLastApplied) {
  TestServer server(TestServer::Mode::Collect);
  StartWith({PlainBridge(1, server.port())});
  const std::string started = rig_.ParamsAsRun();
  EXPECT_EQ(AskHubRuns(ControlPath(), started), HubRuns::Same);
  EXPECT_EQ(AskHubRuns(ControlPath(), "  " + started + " "), HubRuns::Same) << "blanks split away";
  TBridgeRec slower = PlainBridge(1, server.port());
  // One setting changed on the same port and server is enough to make it another text.
  slower.Baud = 19200;
  ASSERT_EQ(ApplyBridges({slower}).outcome, HubStartOutcome::Started);
  EXPECT_EQ(AskHubRuns(ControlPath(), started), HubRuns::Other);
  EXPECT_EQ(AskHubRuns(ControlPath(), rig_.ParamsAsRun()), HubRuns::Same);
  // No socket at that path: the answer is Unknown, kept apart from a hub that runs something else.
  EXPECT_EQ(AskHubRuns((rig_.portsDir() / "nothing").string(), started), HubRuns::Unknown);
}

// The control socket is its user's alone: made 0600, another user's request
// turned away unanswered and unapplied (needs root, to be another user),
// one that a dead hub left swept at the start, and removed at the end.
TEST_F(HubApplyTest, ControlSocketIsItsUsersAlone) {
  fs::create_directories(rig_.portsDir());
  fs::permissions(rig_.portsDir(), fs::perms::owner_all, fs::perm_options::replace);
  {
    // Binding makes the socket file and closing the descriptor does not remove it, so the block
    // leaves a file that nobody serves, as a dead hub would.
    const UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, ControlPath().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  TestServer server(TestServer::Mode::Collect);
  StartWith({PlainBridge(1, server.port())});
  EXPECT_THAT(hub_->Stderr(), HasSubstr("removed the control socket that the last hub left"));
  struct stat info {};
  // lstat, so that a symbolic link at this path would not pass for the socket.
  ASSERT_EQ(::lstat(ControlPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  if (::geteuid() == 0) {
    // Opens the folder and the socket to everyone, so that file permissions cannot be what stops
    // the other user: the hub itself has to turn the request away.
    fs::permissions(rig_.portsDir(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(ControlPath(), fs::perms::all);
    // If the hub did read this text it would refuse it and log "change refused", which is looked
    // for below, and its bridges would stay as they are.
    const std::string request = FormatControlRequest({ControlVerb::Apply, " --bogus"});
    const pid_t child = ::fork();
    if (child == 0) {
      // 0: turned away unanswered; 1: answered; 2: not connected.
      if (::chdir(rig_.portsDir().c_str()) != 0) ::_exit(4);
      // The group goes first, since after setuid the process may no longer change it. The folder
      // was entered while still root, so the socket's bare name works even if the folders above
      // are closed to this user.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      const SocketExchange exchange = ExchangeOverSocket(std::string(kControlSocketName), request, 5s, 4096);
      // _exit ends the child without running the destructors of the rig, hub and server objects it
      // copied from the parent.
      if (exchange.outcome == ExchangeOutcome::NoServer) ::_exit(2);
      ::_exit(exchange.outcome == ExchangeOutcome::Answered && !exchange.text.empty() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Put back before the next ASSERT can leave the test.
    fs::permissions(rig_.portsDir(), fs::perms::others_exec, fs::perm_options::remove);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "0: turned away, 1: answered, 2: could not connect";
    EXPECT_THAT(hub_->Stderr(), Not(HasSubstr("change refused"))) << "another user's request was read";
  }
  // Having turned the other user away, the hub still answers its own.
  EXPECT_EQ(AskHubRuns(ControlPath(), rig_.ParamsAsRun()), HubRuns::Same);

  hub_->Signal(SIGTERM);
  // An exit code of 0 means that the hub handled SIGTERM and ended in order.
  EXPECT_EQ(hub_->Wait(), 0) << hub_->Stderr();
  EXPECT_FALSE(fs::exists(fs::symlink_status(ControlPath()))) << "the socket goes with the hub";
}

}  // namespace
}  // namespace brisko::hub::test
