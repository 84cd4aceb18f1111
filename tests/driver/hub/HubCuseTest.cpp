// The real hub relaying a CUSE serial port, end to end, on a machine
// without CUSE: a fake keeper lends the hub end of a link pair through the
// real hand-off, and the test plays the device on the other end, to a test
// server on loopback TCP. One table of scenarios; every one ends with
// SIGTERM and checks the clean exit and what the hub gave back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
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
#include "TelnetText.h"
#include "TestServer.h"

namespace brisko::hub::test {
namespace {

using testing::HasSubstr;

constexpr char kData = static_cast<char>(cuse::FrameType::Data);
constexpr char kReport = static_cast<char>(cuse::FrameType::Report);
constexpr char kLines = static_cast<char>(cuse::FrameType::Lines);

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
  // and the hub side's lines met on the way are kept by the device and here.
  std::string DeviceReceives(std::size_t count) {
    std::string received;
    while (received.size() < count) {
      const auto packet = NextPacket(10s);
      if (!packet) break;
      EXPECT_EQ(packet->type, kData);
      received += packet->payload;
    }
    return received;
  }
  // Whether the hub side's lines, as the device hears them, become `lines`.
  bool HubLinesBecome(int lines) {
    return brisko::test::WaitUntil([&] {
      while (hubLines != lines && NextPacket(0ms)) {
      }
      return hubLines == lines;
    });
  }
  // The next packet that is neither Consumed nor Lines.
  std::optional<HubPacket> NextPacket(std::chrono::milliseconds wait) {
    for (auto packet = device.ReceiveSkippingAcks(wait); packet; packet = device.ReceiveSkippingAcks(wait)) {
      if (packet->type != kLines) return packet;
      hubLines = static_cast<int>(packet->Number());
    }
    return std::nullopt;
  }
  std::string ServerGot() const { return TextOf(server->WaitReceived(0, 0ms)); }

  int hubLines = -1;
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

// With a connect signal that has no wire (RI) a cuse port connects while a
// program holds it, as its holders count says, and disconnects after the
// delay once the last holder closed it.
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

// DSR on a cuse port: the program's DTR. The hub side's DTR and RTS, the
// program's DSR, DCD and CTS, follow the connection.
void ConnectOnDtr(World& world) {
  ASSERT_TRUE(world.LogSays("COM5: waiting for a program to raise DTR")) << world.hub->Stderr();
  ASSERT_TRUE(world.HubLinesBecome(0));
  ASSERT_TRUE(world.device.SendLines(TIOCM_RTS));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(world.server->accepted(), 0) << "no connection while DTR is off";
  ASSERT_TRUE(world.device.SendLines(TIOCM_DTR | TIOCM_RTS));
  ASSERT_TRUE(world.server->WaitConnected(true)) << world.hub->Stderr();
  EXPECT_TRUE(world.HubLinesBecome(TIOCM_DTR | TIOCM_RTS));
  ASSERT_TRUE(world.device.SendLines(TIOCM_RTS));
  EXPECT_TRUE(world.server->WaitConnected(false)) << "gone after the delay\n" << world.hub->Stderr();
  EXPECT_TRUE(world.HubLinesBecome(0));
  EXPECT_TRUE(world.LogSays(": the program dropped DTR"));
}

// The program sees DSR and DCD go when the server goes, and come back with it.
void HubLinesFollowTheServer(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  ASSERT_TRUE(world.HubLinesBecome(TIOCM_DTR | TIOCM_RTS));
  const unsigned port = world.server->port();
  world.server->Shut();
  EXPECT_TRUE(world.HubLinesBecome(0)) << world.hub->Stderr();
  world.server = std::make_unique<TestServer>(TestServer::Mode::Collect, port);
  ASSERT_TRUE(world.server->WaitConnected(true)) << world.hub->Stderr();
  EXPECT_TRUE(world.HubLinesBecome(TIOCM_DTR | TIOCM_RTS));
}

std::string T(std::string_view words) { return rfc2217::test::Bytes(words); }

// An RFC 2217 server gets the program's 7E1, an esptool-style reset and a
// break in order with its bytes; its modem state becomes the program's lines.
void Rfc2217LinesInOrder(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  world.server->Send(BytesOf(T("IAC DO 44")));
  const std::string masks = T("IAC SB 44 10 30 IAC SE IAC SB 44 11 IAC IAC IAC SE");
  ASSERT_TRUE(brisko::test::WaitUntil([&] { return world.ServerGot().find(masks) != std::string::npos; }))
      << world.hub->Stderr();
  const std::size_t before = world.ServerGot().size();
  cuse::KernelTermios2 sevenEven = SettingsAt(115200);
  sevenEven.base.c_cflag = (sevenEven.base.c_cflag & ~static_cast<std::uint32_t>(CSIZE)) | CS7 | PARENB;
  ASSERT_TRUE(world.device.SendSettings(sevenEven));
  ASSERT_TRUE(world.device.SendLines(TIOCM_RTS));
  ASSERT_TRUE(world.device.SendData("x"));
  ASSERT_TRUE(world.device.SendLines(TIOCM_DTR));
  ASSERT_TRUE(world.device.SendNumber(cuse::FrameType::Break, 1, 1));
  ASSERT_TRUE(world.device.SendNumber(cuse::FrameType::Break, 0, 1));
  ASSERT_TRUE(world.device.SendData("y"));
  const std::string expected = T(
      "IAC SB 44 2 7 IAC SE IAC SB 44 3 3 IAC SE IAC SB 44 5 11 IAC SE 'x' IAC SB 44 5 8 IAC SE IAC SB 44 5 12 IAC SE "
      "IAC SB 44 5 5 IAC SE IAC SB 44 5 6 IAC SE 'y'");
  ASSERT_TRUE(brisko::test::WaitUntil([&] { return world.ServerGot().size() >= before + expected.size(); }));
  EXPECT_EQ(rfc2217::test::Spell(world.ServerGot().substr(before)), rfc2217::test::Spell(expected));

  ASSERT_TRUE(world.HubLinesBecome(TIOCM_DTR | TIOCM_RTS));
  world.server->Send(BytesOf(T("IAC SB 44 107 80 IAC SE IAC SB 44 105 8 IAC SE")));  // RI and CTS; DTR on
  EXPECT_TRUE(world.HubLinesBecome(TIOCM_RTS | TIOCM_RNG)) << "the program's CTS and RI, no DSR or DCD";
  EXPECT_TRUE(world.StatusShows([](const BridgeStatus& bridge) {
    const auto& remote = bridge.remote.value_or(std::vector<RemoteValue>{});
    return std::ranges::count(remote, RemoteValue{"dtr", "true"}) == 1 &&
           std::ranges::count(remote, RemoteValue{"ri", "true"}) == 1;
  }));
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
const auto kOnRi = [](TBridgeRec& bridge) {
  bridge.Connect = cnRing;
  bridge.Delay = 0;
};
const auto kOnDsr = [](TBridgeRec& bridge) {
  bridge.Connect = cnDsr;
  bridge.Delay = 300;
};
const auto kRfc2217 = [](TBridgeRec& bridge) { bridge.Protocol = BridgeProtocol::Rfc2217; };

const std::vector<Scenario> kScenarios{
    {"bytes_both_ways_acknowledged", TestServer::Mode::Echo, kPlain, 1, BytesBothWays},
    {"connect_while_held_with_a_connect_signal", TestServer::Mode::Collect, kOnRi, 0, ConnectWhileHeld},
    {"connect_on_dtr_with_the_delay", TestServer::Mode::Collect, kOnDsr, 1, ConnectOnDtr},
    {"hub_lines_follow_the_server_away_and_back", TestServer::Mode::Collect, kPlain, 1, HubLinesFollowTheServer},
    {"rfc2217_lines_in_order_and_modem_state", TestServer::Mode::Collect, kRfc2217, 1, Rfc2217LinesInOrder},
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
