// The real hub relaying a CUSE serial port, end to end, on a machine
// without CUSE: a fake keeper lends the hub end of a link pair through the
// real hand-off, and the test plays the device on the other end, to a test
// server on loopback TCP. One table of scenarios; every one ends with
// SIGTERM and checks the clean exit and what the hub gave back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "FakeCuseDevice.h"
#include "FakeKeeper.h"
#include "HubRig.h"
#include "ProcessGuard.h"
#include "StatusReader.h"
#include "TestServer.h"

namespace brisko::hub::test {
namespace {

using testing::HasSubstr;

constexpr char kData = static_cast<char>(cuse::FrameType::Data);
constexpr char kReport = static_cast<char>(cuse::FrameType::Report);

std::string TextOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
Bytes BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

struct World {
  HubRig rig;
  FakeKeeper keeper{rig.portsDir().string()};
  FakeCuseDevice device{"/dev/brisko-test-COM5"};
  std::unique_ptr<TestServer> server;
  std::unique_ptr<HubProcess> hub;

  bool LogSays(std::string_view text) const {
    return brisko::test::WaitUntil([&] { return hub->Stderr().find(text) != std::string::npos; }, 10s);
  }

  std::optional<BridgeStatus> Status() const {
    const auto document = ReadStatus(rig.portsDir() / ".hub.status");
    if (!document || document->bridges.empty()) return std::nullopt;
    return document->bridges.front();
  }
  bool StatusShows(const std::function<bool(const BridgeStatus&)>& wanted) const {
    return brisko::test::WaitUntil(
        [&] {
          const auto status = Status();
          return status && wanted(*status);
        },
        10s);
  }

  // The bytes that reach the device, `count` of them; the acknowledgements
  // met on the way are counted by the device.
  std::string DeviceReceives(std::size_t count) {
    std::string received;
    while (received.size() < count) {
      const auto packet = device.ReceiveSkippingAcks(10s);
      if (!packet) break;
      EXPECT_EQ(packet->type, kData);
      received += packet->payload;
    }
    return received;
  }
};

struct Scenario {
  std::string name;
  TestServer::Mode mode;
  std::function<void(TBridgeRec&)> tune;  // the bridge of pair 5
  unsigned holdersAtStart;                // in the device's answer to 'R'
  std::function<void(World&)> run;
};

void PrintTo(const Scenario& row, std::ostream* out) { *out << row.name; }

// The program's bytes, in frames as the device sends them, echoed back by
// the server; each is acknowledged once it is written to the server.
void BytesBothWays(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  const Bytes block = RandomBytes(std::size_t{40} * 1024, 3);
  const std::string sent = TextOf(block);
  for (std::size_t at = 0; at < sent.size(); at += cuse::kMaxPayload) {
    ASSERT_TRUE(brisko::test::WaitUntil([&] { return world.device.SendData(sent.substr(at, cuse::kMaxPayload)); }));
  }
  EXPECT_EQ(world.DeviceReceives(sent.size()), sent);
  EXPECT_TRUE(world.device.AwaitAcknowledged(sent.size())) << "acknowledged " << world.device.acknowledged();
  EXPECT_TRUE(world.StatusShows([&](const BridgeStatus& bridge) {
    return bridge.toServer.delivered == sent.size() && bridge.toPort.delivered == sent.size();
  }));
}

// With a connect signal a cuse port connects while a program holds it,
// as its holders count says, and disconnects after the delay once the
// last holder closed it.
void ConnectWhileHeld(World& world) {
  ASSERT_TRUE(world.LogSays("COM5: waiting for a program to open the port"));
  EXPECT_EQ(world.server->accepted(), 0);
  ASSERT_TRUE(world.device.SendHolders(1));
  ASSERT_TRUE(world.server->WaitConnected(true)) << world.hub->Stderr();
  ASSERT_TRUE(world.device.SendData("hello"));
  EXPECT_EQ(world.server->WaitReceived(5), BytesOf("hello"));
  ASSERT_TRUE(world.device.SendHolders(2));
  ASSERT_TRUE(world.device.SendHolders(0));
  EXPECT_TRUE(world.server->WaitConnected(false)) << world.hub->Stderr();
  EXPECT_TRUE(world.LogSays("COM5: closed by the last program"));
  EXPECT_TRUE(world.device.AwaitAcknowledged(5));
}

// The server's bytes toward a port that nobody holds are dropped and
// counted, as toward an unheld pty; they never reach the device.
void UnheldDropsTheServersBytes(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  world.server->Send(RandomBytes(100, 4));
  EXPECT_TRUE(world.StatusShows([](const BridgeStatus& bridge) { return bridge.toPort.dropped.noProgram == 100; }));
  ASSERT_TRUE(world.device.SendHolders(1));
  EXPECT_TRUE(world.LogSays("COM5: opened by a program"));
  world.server->Send(BytesOf("fresh"));
  EXPECT_EQ(world.DeviceReceives(5), "fresh") << "only what came once the port was held";
}

// The device or its keeper gone: the bridge says so and serves no program,
// the hub goes on (its status still answers).
void DeviceEndCloses(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  world.device.Close();
  const std::string said =
      "COM5: cannot serve the port: the serial device closed its link (the device or the port keeper ended)";
  EXPECT_TRUE(world.LogSays(said)) << world.hub->Stderr();
  EXPECT_TRUE(world.StatusShows([](const BridgeStatus& bridge) {
    return bridge.lastError && bridge.lastError->text.find("cannot serve the port") != std::string::npos;
  }));
  world.server->Send(BytesOf("nobody"));
  EXPECT_TRUE(world.StatusShows([](const BridgeStatus& bridge) { return bridge.toPort.dropped.noProgram == 6; }));
}

const auto kPlain = [](TBridgeRec&) {};
const auto kOnDsr = [](TBridgeRec& bridge) {
  bridge.Connect = cnDsr;
  bridge.Delay = 0;
};

const std::vector<Scenario> kScenarios{
    {"bytes_both_ways_acknowledged", TestServer::Mode::Echo, kPlain, 1, BytesBothWays},
    {"connect_while_held_with_a_connect_signal", TestServer::Mode::Collect, kOnDsr, 0, ConnectWhileHeld},
    {"unheld_port_drops_the_servers_bytes", TestServer::Mode::Collect, kPlain, 0, UnheldDropsTheServersBytes},
    {"device_end_closes", TestServer::Mode::Collect, kPlain, 1, DeviceEndCloses},
};

class HubCuse : public testing::TestWithParam<Scenario> {};

TEST_P(HubCuse, RelaysALentCusePort) {
  const Scenario& row = GetParam();
  World world;
  world.server = std::make_unique<TestServer>(row.mode);
  TBridgeRec bridge = PlainBridge(5, world.server->port());
  row.tune(bridge);
  world.rig.AddBridge(bridge);
  world.device.Answer(SettingsAt(115200), 0, row.holdersAtStart);
  world.keeper.Lend("COM5", world.device.Lent());
  world.hub = world.rig.StartHubAndWait("COM5");
  ASSERT_TRUE(world.LogSays("COM5: published at " + world.rig.PortPath("COM5") + " (/dev/brisko-test-COM5)"))
      << world.hub->Stderr();
  const auto report = world.device.Receive();
  ASSERT_TRUE(report && report->type == kReport) << "a new holder of the link asks for the device's state first";
  EXPECT_TRUE(world.StatusShows([](const BridgeStatus& status) {
    return status.kind == PortDevice::Cuse && status.device == "/dev/brisko-test-COM5";
  }));

  row.run(world);

  world.hub->Signal(SIGTERM);
  EXPECT_EQ(world.hub->Wait(), 0) << world.hub->Stderr();
  EXPECT_THAT(world.keeper.requests(), testing::Contains(HasSubstr("take COM5 ")));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HubCuse, testing::ValuesIn(kScenarios),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub::test
