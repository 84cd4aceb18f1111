// A device server that vanishes without a word, played with nftables
// dropping every packet of its connection on the loopback (a cable pulled):
// one bridge idle, one with the program's bytes on their way, both given up
// within the bound that the man page states, the unacknowledged bytes
// counted as dropped "link lost", and both connected again once the
// packets pass again. The process runs in a network namespace of its own
// (PrivateNetworkMain.cpp), so the rules never touch the machine's loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "BridgeStatus.h"
#include "HubRig.h"
#include "PrivateNetwork.h"
#include "ProcessGuard.h"
#include "ProgramRun.h"
#include "SerialPort.h"
#include "StatusClient.h"
#include "TcpLink.h"
#include "TempFolder.h"
#include "TestServer.h"

namespace brisko::hub::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::optional<BridgeStatus> StatusOf(const HubRig& rig, std::string_view port) {
  const StatusAnswer answer = AskHubStatus((rig.portsDir() / ".hub.status").string());
  if (answer.outcome != StatusOutcome::Answered) return std::nullopt;
  for (const BridgeStatus& bridge : answer.document.bridges)
    if (bridge.port == port) return bridge;
  return std::nullopt;
}

// Every packet to or from the servers' ports is dropped while the cable is out.
class Cable {
 public:
  Cable(fs::path scratch, std::vector<unsigned> ports) : scratch_(std::move(scratch)), ports_(std::move(ports)) {}

  void Pull() const {
    std::string rules = "table inet brisko_cable {\n  chain out {\n    type filter hook output priority 0;\n";
    for (const unsigned port : ports_) {
      rules += "    tcp dport " + std::to_string(port) + " drop\n    tcp sport " + std::to_string(port) + " drop\n";
    }
    std::ofstream(scratch_ / "cable.nft") << rules + "  }\n}\n";
    Nft({"-f", (scratch_ / "cable.nft").string()});
  }

  void PlugIn() const { Nft({"delete", "table", "inet", "brisko_cable"}); }

 private:
  void Nft(const std::vector<std::string>& args) const {
    const brisko::test::ProgramRun run = brisko::test::RunProgram(BRISKO_NFT_PATH, args, {}, scratch_);
    EXPECT_EQ(run.exitCode, 0) << "nft " << args.front() << ": " << run.err;
  }

  fs::path scratch_;
  std::vector<unsigned> ports_;
};

bool Echoes(const std::string& port) {
  SerialPort program(port);
  const Bytes text{'p', 'i', 'n', 'g'};
  program.Write(text);
  return program.Read(text.size(), 5s) == text;
}

// The state each bridge is found in after the cable is pulled, and when.
struct Found {
  std::optional<BridgeStatus> status;
  Clock::duration after{};
};

TEST(HubDeadLink, IdleAndInFlightAreGivenUpWithinTheBoundAndConnectAgain) {
  if (!brisko::test::WhyNoPrivateNetwork().empty()) GTEST_SKIP() << brisko::test::WhyNoPrivateNetwork();
  HubRig rig;
  TestServer idleServer(TestServer::Mode::Echo);
  TestServer busyServer(TestServer::Mode::Collect);
  rig.AddBridge(PlainBridge(1, idleServer.port()));
  rig.AddBridge(PlainBridge(2, busyServer.port()));
  auto hub = rig.StartHubAndWait("COM2");
  ASSERT_TRUE(brisko::test::WaitUntil([&] { return idleServer.connected() && busyServer.connected(); }))
      << hub->Stderr();
  ASSERT_TRUE(Echoes(rig.PortPath("COM1")));
  SerialPort busy(rig.PortPath("COM2"));
  const Bytes before = RandomBytes(1000, 1);
  busy.Write(before);
  ASSERT_EQ(busyServer.WaitReceived(before.size()).size(), before.size());

  const brisko::test::TempFolder scratch("dead link");
  const Cable cable(scratch.path(), {idleServer.port(), busyServer.port()});
  cable.Pull();
  const auto pulled = Clock::now();
  constexpr std::size_t kInFlight = 4096;
  busy.Write(RandomBytes(kInFlight, 2));

  const std::string noAnswer =
      "lost: no answer from the server for " + std::to_string(TcpLink::kDeadLinkBound.count()) + " s";
  std::array<Found, 2> found;
  const std::array<std::string, 2> ports{"COM1", "COM2"};
  brisko::test::WaitUntil(
      [&] {
        for (std::size_t i = 0; i < ports.size(); ++i) {
          if (found.at(i).status) continue;
          auto status = StatusOf(rig, ports.at(i));
          if (status && status->state != BridgeState::Connected) found.at(i) = {status, Clock::now() - pulled};
        }
        return found[0].status && found[1].status;
      },
      TcpLink::kDeadLinkBound + 10s);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    SCOPED_TRACE(ports.at(i));
    const Found& bridge = found.at(i);
    ASSERT_TRUE(bridge.status) << "still connected " << (TcpLink::kDeadLinkBound + 10s).count() << " s after\n"
                               << hub->Stderr();
    const auto seconds = std::chrono::duration<double>(bridge.after).count();
    std::cout << ports.at(i) << " given up " << seconds << " s after the cable was pulled\n";
    // The bound is the promise of the man page; the slack is this test's
    // own: it asks the status over and over, and each answer takes a while.
    EXPECT_LE(bridge.after, TcpLink::kDeadLinkBound + 2s);
    ASSERT_TRUE(bridge.status->lastError);
    EXPECT_NE(bridge.status->lastError->text.find(noAnswer), std::string::npos) << bridge.status->lastError->text;
  }
  const FlowCounts& sent = found[1].status->toServer;
  EXPECT_EQ(sent.taken, before.size() + kInFlight);
  EXPECT_EQ(sent.delivered, before.size()) << "what the server never acknowledged was not delivered";
  EXPECT_EQ(sent.dropped, (DropCounts{0, 0, 0, 0, kInFlight}));
  EXPECT_EQ(found[0].status->toServer.dropped, (DropCounts{})) << "nothing was on its way on the idle link";
  EXPECT_NE(hub->Stderr().find("COM2: connection to 127.0.0.1:" + std::to_string(busyServer.port()) + " " + noAnswer),
            std::string::npos)
      << hub->Stderr();

  cable.PlugIn();
  const bool back = brisko::test::WaitUntil(
      [&] {
        const auto idle = StatusOf(rig, "COM1");
        const auto busyNow = StatusOf(rig, "COM2");
        return idle && busyNow && idle->state == BridgeState::Connected && busyNow->state == BridgeState::Connected;
      },
      TcpLink::kDeadLinkBound + 10s);
  EXPECT_TRUE(back) << hub->Stderr();
  EXPECT_TRUE(Echoes(rig.PortPath("COM1"))) << hub->Stderr();

  hub->Signal(SIGTERM);
  EXPECT_EQ(hub->Wait(), 0) << hub->Stderr();
}

}  // namespace
}  // namespace brisko::hub::test
