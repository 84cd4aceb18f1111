// A bridge on a CUSE port, its lines for real: a real Bridge in this
// process, the test playing the device over a real link pair and a server
// on loopback TCP. The connect signal on the program's DTR or RTS with the
// disconnect delay, the hub side's lines following the connection, and on
// an RFC 2217 bridge the program's lines, breaks and format reaching the
// server in order with its data, and the server's modem state reaching the
// program's lines.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "Bridge.h"
#include "FakeCuseDevice.h"
#include "ProcessGuard.h"
#include "TelnetText.h"
#include "TempFolder.h"
#include "TestServer.h"
#include "UniqueFd.h"

namespace brisko::hub::test {
namespace {

using cuse::FrameType;
constexpr auto kDelay = 300ms;

std::string T(std::string_view words) { return rfc2217::test::Bytes(words); }

Bytes ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

class CuseLinesTest : public testing::Test {
 protected:
  static BridgeConfig Config(unsigned serverPort, std::optional<TConnectMode> signal) {
    BridgeConfig config;
    config.host = "127.0.0.1";
    config.tcpPort = serverPort;
    config.connectOn = signal;
    config.disconnectDelayMs = static_cast<std::int32_t>(kDelay.count());
    return config;
  }

  // The bridge over the device, which answers the port's 'R' with `lines`
  // and `holders`, started.
  void Start(const BridgeConfig& config, int lines = 0, unsigned holders = 1,
             const cuse::KernelTermios2& settings = cuse::DefaultTermios()) {
    std::filesystem::create_directories(folder.path() / "locks");
    device.Answer(settings, lines, holders);
    bridge = std::make_unique<Bridge>(io, log, watch, window, config, pairs::PortPair{1, "COM5"}, 200ms,
                                      BridgePlaces{folder.path().string(), (folder.path() / "locks").string()},
                                      device.Lent());
    bridge->Start();
  }

  // Runs the loop, reading what the hub side sends the device, until `done`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return brisko::test::WaitUntil(
        [&] {
          io.restart();
          io.poll();
          while (const auto packet = device.Receive(0ms)) {
            if (packet->type == static_cast<char>(FrameType::Lines)) hubLines = static_cast<int>(packet->Number());
          }
          return done();
        },
        limit);
  }
  // Lets the loop run for `time`, for what must not happen meanwhile.
  void RunFor(std::chrono::milliseconds time) {
    RunUntil([] { return false; }, time);
  }

  bool HubLinesBecome(int lines) {
    return RunUntil([&] { return hubLines == lines; });
  }
  bool ServerConnected(TestServer& server, bool connected) {
    return RunUntil([&] { return server.connected() == connected; });
  }

  std::string Log() const {
    std::ifstream file(folder.path() / "hub.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The values the status shows of the server's port, by name.
  std::map<std::string, std::string> Remote() {
    std::map<std::string, std::string> values;
    for (const RemoteValue& value : bridge->Status().remote.value_or(std::vector<RemoteValue>{})) {
      values[value.name] = value.value;
    }
    return values;
  }

  brisko::test::TempFolder folder{"cuse-lines"};
  UniqueFd quiet{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
  asio::io_context io;
  HubLog log{(folder.path() / "hub.log").string(), HubLog::kDefaultBound, "brisko-hub", quiet.get()};
  SlaveWatch watch{io};
  PollWindow window;
  FakeCuseDevice device;
  std::unique_ptr<Bridge> bridge;
  int hubLines = -1;  // as the device last heard them
};

struct SignalCase {
  std::string name;
  TConnectMode signal;
  int line;   // the program's line it follows
  int other;  // the program's other line, which changes nothing
  std::string lineName;
};

void PrintTo(const SignalCase& row, std::ostream* out) { *out << row.name; }

class ConnectSignalOnACusePort : public CuseLinesTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(ConnectSignalOnACusePort, ConnectsWhileTheProgramHoldsItsLineOn) {
  const SignalCase& row = GetParam();
  TestServer server(TestServer::Mode::Collect);
  Start(Config(server.port(), row.signal));
  ASSERT_TRUE(HubLinesBecome(0)) << "no connection: the program sees no DSR, DCD or CTS";
  ASSERT_TRUE(device.SendLines(row.other));
  RunFor(kDelay);
  EXPECT_EQ(server.accepted(), 0) << "no connection while " << row.lineName << " is off";

  ASSERT_TRUE(device.SendLines(row.other | row.line));
  ASSERT_TRUE(ServerConnected(server, true)) << Log();
  EXPECT_TRUE(HubLinesBecome(TIOCM_DTR | TIOCM_RTS)) << "connected: the program sees DSR, DCD and CTS";
  ASSERT_TRUE(device.SendData("ping"));
  EXPECT_TRUE(RunUntil([&] { return server.WaitReceived(0, 0ms) == ToBytes("ping"); }));

  ASSERT_TRUE(device.SendLines(row.other));
  ASSERT_TRUE(ServerConnected(server, false)) << "gone after the disconnect delay\n" << Log();
  EXPECT_TRUE(HubLinesBecome(0));
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_NE(Log().find("COM5: disconnected from 127.0.0.1:" + std::to_string(server.port()) + ": the program dropped " +
                       row.lineName),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("COM5: waiting for a program to raise " + row.lineName), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Signals, ConnectSignalOnACusePort,
                         testing::Values(SignalCase{"Dsr", cnDsr, TIOCM_DTR, TIOCM_RTS, "DTR"},
                                         SignalCase{"Dcd", cnDcd, TIOCM_DTR, TIOCM_RTS, "DTR"},
                                         SignalCase{"Cts", cnCts, TIOCM_RTS, TIOCM_DTR, "RTS"}),
                         [](const auto& row) { return row.param.name; });

TEST_F(CuseLinesTest, ALineRaisedAgainWithinTheDelayKeepsTheConnection) {
  TestServer server(TestServer::Mode::Collect);
  Start(Config(server.port(), cnDsr), TIOCM_DTR);
  ASSERT_TRUE(ServerConnected(server, true)) << "a program that held DTR before the hub\n" << Log();
  ASSERT_TRUE(device.SendLines(0));
  ASSERT_TRUE(device.SendLines(TIOCM_DTR));
  RunFor(2 * kDelay);
  EXPECT_TRUE(server.connected());
  EXPECT_EQ(server.accepted(), 1);
}

// A program that closes its port with HUPCL cleared leaves DTR on, as a
// serial port does: the line, not the holders, decides.
TEST_F(CuseLinesTest, TheConnectionFollowsTheLineNotTheHolders) {
  TestServer server(TestServer::Mode::Collect);
  Start(Config(server.port(), cnDsr), TIOCM_DTR);
  ASSERT_TRUE(ServerConnected(server, true)) << Log();
  ASSERT_TRUE(device.SendHolders(0));
  RunFor(2 * kDelay);
  EXPECT_TRUE(server.connected()) << Log();
  ASSERT_TRUE(device.SendLines(0));
  EXPECT_TRUE(ServerConnected(server, false)) << Log();
}

TEST_F(CuseLinesTest, RiConnectsWhileAProgramHoldsThePort) {
  TestServer server(TestServer::Mode::Collect);
  Start(Config(server.port(), cnRing), 0, 0);
  RunFor(kDelay);
  EXPECT_EQ(server.accepted(), 0);
  ASSERT_TRUE(device.SendHolders(1));
  ASSERT_TRUE(ServerConnected(server, true)) << Log();
  ASSERT_TRUE(device.SendHolders(0));
  ASSERT_TRUE(ServerConnected(server, false)) << Log();
}

TEST_F(CuseLinesTest, TheHubsLinesFollowTheConnectionWhenTheServerGoesAwayAndComesBack) {
  auto server = std::make_unique<TestServer>(TestServer::Mode::Collect);
  const unsigned port = server->port();
  Start(Config(port, std::nullopt));
  ASSERT_TRUE(ServerConnected(*server, true)) << Log();
  ASSERT_TRUE(HubLinesBecome(TIOCM_DTR | TIOCM_RTS));
  server->Shut();
  EXPECT_TRUE(HubLinesBecome(0)) << "the server went away\n" << Log();
  server = std::make_unique<TestServer>(TestServer::Mode::Collect, port);
  ASSERT_TRUE(ServerConnected(*server, true)) << Log();
  EXPECT_TRUE(HubLinesBecome(TIOCM_DTR | TIOCM_RTS)) << "and came back";
}

class CuseRfc2217Test : public CuseLinesTest {
 protected:
  // An RFC 2217 bridge whose stored line format is 8N, connected and
  // agreed; returns what the server got up to the masks.
  std::string StartAgreed(const cuse::KernelTermios2& settings = cuse::DefaultTermios()) {
    BridgeConfig config = Config(server.port(), std::nullopt);
    config.rfc2217 = LineFormat{};
    Start(config, 0, 1, settings);
    EXPECT_TRUE(ServerConnected(server, true)) << Log();
    server.Send(ToBytes(T("IAC DO 44")));
    const std::string masks = T("IAC SB 44 10 30 IAC SE IAC SB 44 11 IAC IAC IAC SE");
    EXPECT_TRUE(RunUntil([&] { return Received().find(masks) != std::string::npos; })) << Log();
    return Received();
  }
  std::string Received() {
    const Bytes got = server.WaitReceived(0, 0ms);
    return {got.begin(), got.end()};
  }

  TestServer server{TestServer::Mode::Collect};
};

TEST_F(CuseRfc2217Test, TheProgramsLinesBreaksAndFormatReachTheServerInOrderWithItsData) {
  const std::string opening = StartAgreed();
  EXPECT_NE(opening.find(T("IAC SB 44 5 9 IAC SE IAC SB 44 5 12 IAC SE IAC SB 44 5 6 IAC SE")), std::string::npos)
      << "the program's lines as the device had them: DTR off, RTS off, no break";

  cuse::KernelTermios2 sevenEven = cuse::DefaultTermios();
  sevenEven.base.c_cflag = (sevenEven.base.c_cflag & ~static_cast<std::uint32_t>(CSIZE)) | CS7 | PARENB;
  // An esptool-style reset among the program's bytes, then a break.
  ASSERT_TRUE(device.SendSettings(sevenEven));
  ASSERT_TRUE(device.SendData("a"));
  ASSERT_TRUE(device.SendLines(TIOCM_DTR));
  ASSERT_TRUE(device.SendData("b"));
  ASSERT_TRUE(device.SendLines(TIOCM_RTS));
  ASSERT_TRUE(device.SendData("c"));
  ASSERT_TRUE(device.SendNumber(FrameType::Break, 1, 1));
  ASSERT_TRUE(device.SendNumber(FrameType::Break, 0, 1));
  ASSERT_TRUE(device.SendData("d"));
  const std::string expected =
      T("IAC SB 44 2 7 IAC SE IAC SB 44 3 3 IAC SE 'a' IAC SB 44 5 8 IAC SE 'b' IAC SB 44 5 9 IAC SE "
        "IAC SB 44 5 11 IAC SE 'c' IAC SB 44 5 5 IAC SE IAC SB 44 5 6 IAC SE 'd'");
  EXPECT_TRUE(RunUntil([&] { return Received().size() >= opening.size() + expected.size(); })) << Log();
  EXPECT_EQ(rfc2217::test::Spell(Received().substr(opening.size())), rfc2217::test::Spell(expected))
      << "7E1, then each line and break between the bytes it came among";

  // The status shows what the server put on its port.
  server.Send(
      ToBytes(T("IAC SB 44 102 7 IAC SE IAC SB 44 103 3 IAC SE IAC SB 44 105 12 IAC SE IAC SB 44 105 9 IAC SE")));
  EXPECT_TRUE(RunUntil([&] {
    auto remote = Remote();
    return remote["data_bits"] == "7" && remote["parity"] == "even" && remote["dtr"] == "false" &&
           remote["rts"] == "false";
  }));
}

TEST_F(CuseRfc2217Test, TheServersModemStateBecomesTheProgramsLines) {
  StartAgreed();
  ASSERT_TRUE(HubLinesBecome(TIOCM_DTR | TIOCM_RTS)) << "connected, nothing notified yet";
  server.Send(ToBytes(T("IAC SB 44 107 16 IAC SE")));  // CTS alone
  EXPECT_TRUE(HubLinesBecome(TIOCM_RTS)) << "the program's CTS alone";
  server.Send(ToBytes(T("IAC SB 44 107 96 IAC SE")));  // RI and DSR
  EXPECT_TRUE(HubLinesBecome(TIOCM_DTR | TIOCM_RNG)) << "the program's DSR, DCD and RI";
  EXPECT_EQ(Remote()["dsr"], "true");
  server.Send(ToBytes(T("IAC SB 44 107 128 IAC SE")));  // DCD alone
  EXPECT_TRUE(HubLinesBecome(0)) << "DSR and DCD are one wire here: they follow the server's DSR";
  EXPECT_EQ(Remote()["dcd"], "true") << "the server's DCD is in the status";
  server.Shut();
  EXPECT_TRUE(HubLinesBecome(0)) << "no connection, whatever the server said";
}

}  // namespace
}  // namespace brisko::hub::test
