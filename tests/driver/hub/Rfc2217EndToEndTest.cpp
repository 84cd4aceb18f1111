// RFC 2217 bridges end to end: the real hub between a program on its
// published port and a real RFC 2217 server that nobody here wrote
// (ser2net, run by the test on 127.0.0.1, serving a pseudo-terminal whose
// master plays the device), or a small recording server of the test's own
// where the device end cannot show what was asked.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HubRig.h"
#include "ProcStatus.h"
#include "Requests.h"
#include "Ser2net.h"
#include "SerialPort.h"
#include "StatusClient.h"
#include "TelnetText.h"
#include "TestServer.h"
#include "UniqueFd.h"

namespace brisko::hub::test {
namespace {

using brisko::test::Ser2net;
using Clock = std::chrono::steady_clock;

// Random bytes of which about one in four is 255, the byte Telnet doubles.
Bytes EscapeRichBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) {
    const auto value = static_cast<std::uint8_t>(random());
    byte = value < 64 ? std::uint8_t{255} : value;
  }
  return bytes;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// What the hub's status says the server confirmed for COM1, by name.
std::map<std::string, std::string> RemoteOf(const HubRig& rig) {
  const StatusAnswer answer = AskHubStatus((rig.portsDir() / std::string(kStatusSocketName)).string());
  std::map<std::string, std::string> values;
  if (answer.outcome != StatusOutcome::Answered || answer.document.bridges.empty()) return values;
  const BridgeStatus& bridge = answer.document.bridges.front();
  values["protocol"] = bridge.protocol == BridgeProtocol::Rfc2217 ? "rfc2217" : "raw";
  for (const RemoteValue& value : bridge.remote.value_or(std::vector<RemoteValue>{})) values[value.name] = value.value;
  if (bridge.serverWords) values["server_words"] = *bridge.serverWords;
  if (bridge.hint) values["hint"] = *bridge.hint;
  return values;
}

// Writes all of `data` to the non-blocking `fd` within `limit`.
bool WriteAll(int fd, const Bytes& data, std::chrono::milliseconds limit = 30s) {
  const auto deadline = Clock::now() + limit;
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Clock::now() > deadline) return false;
    pollfd entry{fd, POLLOUT, 0};
    ::poll(&entry, 1, 100);
  }
  return true;
}

// Reads `count` bytes from `fd` (blocking or not) within `limit`; returns what came.
Bytes ReadUpTo(int fd, std::size_t count, std::chrono::milliseconds limit = 30s) {
  const auto deadline = Clock::now() + limit;
  Bytes got(count);
  std::size_t done = 0;
  while (done < count && Clock::now() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, got.data() + done, count - done);
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  got.resize(done);
  return got;
}

// What a serial program does to its port's settings, through a second
// descriptor of its own, so the port stays held all along.
void ProgramSets(const std::string& path, speed_t speed, tcflag_t set, tcflag_t clear) {
  const UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid()) << std::strerror(errno);
  termios mode{};
  ASSERT_EQ(::tcgetattr(fd.get(), &mode), 0);
  ::cfsetspeed(&mode, speed);
  mode.c_cflag = (mode.c_cflag | set) & ~clear;
  ASSERT_EQ(::tcsetattr(fd.get(), TCSANOW, &mode), 0);
}

struct Rfc2217World {
  explicit Rfc2217World(unsigned serverPort, BridgeProtocol protocol = BridgeProtocol::Rfc2217,
                        const char* line = "8N") {
    TBridgeRec bridge = PlainBridge(1, serverPort);
    bridge.Protocol = protocol;
    bridge.Line = ParseLineFormat(line);
    rig.AddBridge(bridge);
    hub = rig.StartHubAndWait("COM1");
  }
  ~Rfc2217World() {
    hub->Signal(SIGTERM);
    EXPECT_EQ(hub->Wait(), 0) << hub->Stderr();
  }
  Rfc2217World(const Rfc2217World&) = delete;
  Rfc2217World& operator=(const Rfc2217World&) = delete;

  std::string Port() const { return rig.PortPath("COM1"); }
  std::size_t LogCount(std::string_view text) const {
    const std::string log = hub->Stderr();
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  HubRig rig;
  std::unique_ptr<HubProcess> hub;
};

TEST(Rfc2217EndToEnd, TheProgramsSettingsReachTheDevice) {
  Ser2net server;
  Rfc2217World world(server.port());
  SerialPort program(world.Port(), 115200);
  ASSERT_TRUE(Eventually([&] { return server.DeviceBaud() == 115200; })) << world.hub->Stderr() << server.Log();
  termios device = server.DeviceMode();
  EXPECT_EQ(device.c_cflag & CSTOPB, 0U);
  EXPECT_EQ(device.c_cflag & CRTSCTS, 0U);

  ProgramSets(world.Port(), B19200, CSTOPB | CRTSCTS, 0);
  ASSERT_TRUE(Eventually([&] { return server.DeviceBaud() == 19200; })) << world.hub->Stderr();
  ASSERT_TRUE(Eventually([&] { return (server.DeviceMode().c_cflag & CRTSCTS) != 0; }));
  device = server.DeviceMode();
  EXPECT_NE(device.c_cflag & CSTOPB, 0U) << "two stop bits";
  // The status shows what the server confirmed, as it confirmed it.
  EXPECT_TRUE(Eventually([&] {
    auto remote = RemoteOf(world.rig);
    return remote["baud"] == "19200" && remote["stop_bits"] == "2";
  }));
  auto remote = RemoteOf(world.rig);
  EXPECT_EQ(remote["protocol"], "rfc2217");
  EXPECT_EQ(remote["option"], "agreed");
  EXPECT_EQ(remote["flow"], "rts-cts");

  // Bytes written after the change follow it, and still pass.
  const Bytes after = EscapeRichBytes(100, 1);
  program.Write(after);
  EXPECT_EQ(ReadUpTo(server.device(), after.size()), after);
}

TEST(Rfc2217EndToEnd, AMebibyteOfEscapeRichBytesPassesEachWayUnchanged) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  Ser2net server;
  Rfc2217World world(server.port());
  SerialPort program(world.Port(), 115200);
  ASSERT_TRUE(Eventually([&] { return server.DeviceBaud() == 115200; })) << world.hub->Stderr() << server.Log();

  const Bytes toDevice = EscapeRichBytes(kSize, 2);
  Bytes atDevice;
  std::thread device([&] { atDevice = ReadUpTo(server.device(), kSize); });
  program.Write(toDevice);
  device.join();
  EXPECT_TRUE(atDevice == toDevice) << "got " << atDevice.size() << " bytes";

  const Bytes toProgram = EscapeRichBytes(kSize, 3);
  Bytes atProgram;
  std::thread reader([&] { atProgram = program.Read(kSize, 30s); });
  EXPECT_TRUE(WriteAll(server.device(), toProgram));
  reader.join();
  EXPECT_TRUE(atProgram == toProgram) << "got " << atProgram.size() << " bytes";
}

// A pseudo-terminal device end keeps 8 bits without parity whatever it is
// asked: a server of the test's own records the request instead.
TEST(Rfc2217EndToEnd, TheStoredLineFormatIsWhatTheServerIsAskedFor) {
  TestServer server(TestServer::Mode::Collect);
  Rfc2217World world(server.port(), BridgeProtocol::Rfc2217, "7E");
  ASSERT_TRUE(server.WaitConnected(true));
  server.Send({255, 253, 44});  // IAC DO COM-PORT-OPTION
  // The opening requests (15 bytes), the port's settings (38), the masks (15).
  const Bytes got = server.WaitReceived(68);
  const std::string text(got.begin(), got.end());
  EXPECT_NE(text.find("\xFF\xFA\x2C\x02\x07\xFF\xF0"), std::string::npos) << "data size 7";
  EXPECT_NE(text.find("\xFF\xFA\x2C\x03\x03\xFF\xF0"), std::string::npos) << "even parity";
  EXPECT_NE(text.find(std::string("\xFF\xFA\x2C\x01\x00\x00\x25\x80\xFF\xF0", 10)), std::string::npos)
      << "the bridge's 9600 baud until a program sets another";
}

TEST(Rfc2217EndToEnd, ARawBridgeToTheSameKindOfServerRelaysAsBefore) {
  Ser2net server(Ser2net::Accepter::Raw);
  Rfc2217World world(server.port(), BridgeProtocol::Raw);
  SerialPort program(world.Port(), 9600);
  const Bytes data = EscapeRichBytes(4096, 4);
  // ser2net opens its device once the hub connects: until then the device
  // end cannot take anything.
  ASSERT_TRUE(Eventually([&] { return server.DeviceBaud() == 9600; }));
  program.Write(data);
  EXPECT_EQ(ReadUpTo(server.device(), data.size()), data) << world.hub->Stderr();
  ASSERT_TRUE(WriteAll(server.device(), data));
  EXPECT_EQ(program.Read(data.size()), data);
}

TEST(Rfc2217EndToEnd, AServerThatRefusesTheOptionIsServedAsRawAndSaidOnce) {
  Ser2net server(Ser2net::Accepter::Telnet);
  Rfc2217World world(server.port());
  SerialPort program(world.Port(), 9600);
  const std::string refused = "COM1: the server refused RFC 2217";
  ASSERT_TRUE(Eventually([&] { return world.LogCount(refused) == 1; })) << world.hub->Stderr();
  const Bytes data = EscapeRichBytes(4096, 5);
  program.Write(data);
  EXPECT_EQ(ReadUpTo(server.device(), data.size()), data) << world.hub->Stderr();
  ASSERT_TRUE(WriteAll(server.device(), data));
  EXPECT_EQ(program.Read(data.size()), data);
  ProgramSets(world.Port(), B19200, 0, 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(world.LogCount(refused), 1U);
}

// Servers as they really speak, each played by a server of the test's own:
// what it sends as the bridge connects, then a reply to each request it
// waits for, in order.
struct ScriptedServer {
  std::string name{};
  BridgeProtocol protocol = BridgeProtocol::Rfc2217;
  std::string opening{};                                       // bytes sent as the bridge connects
  std::vector<std::pair<std::string, std::string>> replies{};  // once it got the first (bytes), it sends the second
  bool purge = false;                                          // the program empties its port's buffers once connected
  bool shut = false;                                           // the server goes away after its opening
  bool dataFlows = true;                                       // bytes pass both ways afterwards
  std::map<std::string, std::string> status{};  // by name; "hint" and "server_words" need only contain the text
  std::string logOnce{};                        // a line the log holds exactly once
};

void PrintTo(const ScriptedServer& row, std::ostream* out) { *out << row.name; }

std::string T(std::string_view words) { return rfc2217::test::Bytes(words); }

// Plays the replies of `row` on its own thread, each once its request came.
class Script {
 public:
  Script(TestServer& server, const ScriptedServer& row) : server_(server), row_(row) {
    thread_ = std::thread([this] { Play(); });
  }
  ~Script() {
    stop_ = true;
    thread_.join();
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

 private:
  void Play() {
    if (!server_.WaitConnected(true, 10s)) return;
    if (!row_.opening.empty()) server_.Send(Bytes(row_.opening.begin(), row_.opening.end()));
    if (row_.shut) server_.Shut();
    std::size_t from = 0;
    for (const auto& step : row_.replies) {
      const std::string& request = step.first;
      const bool came = Eventually(
          [&] {
            if (stop_) return true;
            const Bytes got = server_.WaitReceived(0, 0ms);
            const auto at = std::string(got.begin(), got.end()).find(request, from);
            if (at != std::string::npos) from = at + request.size();
            return at != std::string::npos;
          },
          20s);
      if (!came || stop_) return;
      server_.Send(Bytes(step.second.begin(), step.second.end()));
    }
  }

  TestServer& server_;
  const ScriptedServer& row_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool StatusShows(const HubRig& rig, const std::map<std::string, std::string>& wanted) {
  auto shown = RemoteOf(rig);
  return std::ranges::all_of(wanted, [&shown](const auto& entry) {
    const auto& [name, value] = entry;
    const bool partial = name == "hint" || name == "server_words";
    return partial ? shown[name].find(value) != std::string::npos : shown[name] == value;
  });
}

std::string Shown(const HubRig& rig) {
  std::string text;
  for (const auto& [name, value] : RemoteOf(rig)) text.append(name).append("=").append(value).append("; ");
  return text;
}

class ScriptedServerTest : public testing::TestWithParam<ScriptedServer> {};

TEST_P(ScriptedServerTest, IsServedAsItSpeaks) {
  const ScriptedServer& row = GetParam();
  TestServer server(TestServer::Mode::Collect);
  Rfc2217World world(server.port(), row.protocol);
  SerialPort program(world.Port(), 9600);
  const Script script(server, row);
  if (row.purge) {
    // Purges go once the option is agreed. One direction only: the two flags
    // of a TCIOFLUSH reach the hub as one purge or as two, as the kernel's
    // timing falls.
    ASSERT_TRUE(Eventually([&] { return StatusShows(world.rig, {{"option", "agreed"}}); }, 20s)) << Shown(world.rig);
    const UniqueFd second(::open(world.Port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(second.valid()) << std::strerror(errno);
    ASSERT_EQ(::tcflush(second.get(), TCOFLUSH), 0);
  }
  EXPECT_TRUE(Eventually([&] { return StatusShows(world.rig, row.status); }, 20s)) << Shown(world.rig) << "\n"
                                                                                   << world.hub->Stderr();
  if (!row.logOnce.empty()) {
    EXPECT_TRUE(Eventually([&] { return world.LogCount(row.logOnce) >= 1; }, 20s)) << world.hub->Stderr();
  }
  if (row.purge) {
    // Another purge left unanswered on the same connection is not told again.
    const UniqueFd second(::open(world.Port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_EQ(::tcflush(second.get(), TCOFLUSH), 0);
    std::this_thread::sleep_for(rfc2217::Requests::kAnswerBound + 500ms);
  }
  if (row.dataFlows) {
    const std::size_t before = server.WaitReceived(0, 0ms).size();
    program.Write({'h', 'e', 'l', 'l', 'o'});
    const Bytes got = server.WaitReceived(before + 5);
    EXPECT_EQ(std::string(got.begin() + static_cast<std::ptrdiff_t>(before), got.end()), "hello")
        << world.hub->Stderr();
    server.Send({'w', 'o', 'r', 'l', 'd'});
  }
  // A raw bridge passes whatever comes; an RFC 2217 bridge keeps the
  // server's own words from the program.
  const std::string expected = row.dataFlows ? (row.protocol == BridgeProtocol::Raw ? row.opening : "") + "world" : "";
  const Bytes atProgram = program.Read(std::max<std::size_t>(expected.size(), 1), row.dataFlows ? 20s : 500ms);
  EXPECT_EQ(std::string(atProgram.begin(), atProgram.end()), expected);
  if (!row.logOnce.empty()) {
    EXPECT_EQ(world.LogCount(row.logOnce), 1U) << world.hub->Stderr();
  }
}

const std::string kAgree = T("IAC DO 44");
const std::string kBaudAsked = T("IAC SB 44 1");

INSTANTIATE_TEST_SUITE_P(
    Servers, ScriptedServerTest,
    testing::Values(
        ScriptedServer{.name = "PlainTcpNeverAnswersTheOption",
                       .status = {{"option", "no-answer"}, {"hint", "does not speak RFC 2217"}},
                       .logOnce = "COM1: the server does not speak RFC 2217"},
        ScriptedServer{.name = "AnswersWithWontThenAgreesToTheClientsWill",
                       .opening = T("IAC WONT 44 IAC WILL 3"),
                       .replies = {{T("IAC WILL 44"), kAgree}, {kBaudAsked, T("IAC SB 44 101 0 0 37 128 IAC SE")}},
                       .status = {{"option", "agreed"}, {"baud", "9600"}}},
        ScriptedServer{.name = "OffersTheOptionItself",
                       .opening = T("IAC WILL 44"),
                       .replies = {{T("IAC DO 44"), ""}, {kBaudAsked, T("IAC SB 44 101 0 0 37 128 IAC SE")}},
                       .status = {{"option", "agreed"}, {"baud", "9600"}}},
        ScriptedServer{.name = "AnswersTheBaudRateWithAOneByteCode",
                       .opening = kAgree,
                       .replies = {{kBaudAsked, T("IAC SB 44 101 3 IAC SE")}},
                       .status = {{"option", "agreed"}, {"baud", "9600"}}},
        ScriptedServer{.name = "AnswersTheBaudRateWithExtraNulBytes",
                       .opening = kAgree,
                       .replies = {{kBaudAsked, T("IAC SB 44 101 0 0 0 37 128 0 IAC SE")}},
                       .status = {{"option", "agreed"}, {"baud", "9600"}}},
        ScriptedServer{.name = "NeverNotifiesItsModemStateUntilAsked",
                       .opening = kAgree,
                       .replies = {{T("IAC SB 44 7 0 IAC SE"), T("IAC SB 44 107 48 IAC SE")}},
                       .status = {{"cts", "true"}, {"dsr", "true"}, {"dcd", "false"}}},
        ScriptedServer{.name = "NeverAnswersAPurge",
                       .opening = kAgree,
                       .purge = true,
                       .status = {{"option", "agreed"}},
                       .logOnce = "COM1: the server did not answer PURGE-DATA 2 within 3 s"},
        ScriptedServer{.name = "AnswersAPurgeWithAnotherValue",
                       .opening = kAgree,
                       .replies = {{T("IAC SB 44 12 2 IAC SE"), T("IAC SB 44 112 1 IAC SE")}},
                       .purge = true,
                       .status = {{"option", "agreed"}},
                       .logOnce = "COM1: the server did not answer PURGE-DATA 2 within 3 s"},
        ScriptedServer{.name = "AnswersSetControlWithAnotherValue",
                       .opening = kAgree,
                       .replies = {{T("IAC SB 44 5 1 IAC SE"), T("IAC SB 44 105 2 IAC SE")}},
                       .status = {{"option", "agreed"}, {"flow", "xon-xoff"}},
                       .logOnce = "COM1: the server did not answer SET-CONTROL 1 within 3 s"},
        ScriptedServer{.name = "BusyServerSaysSoInsteadOfNegotiating",
                       .opening = "Port already in use\r\n",
                       .shut = true,
                       .dataFlows = false,
                       .status = {{"server_words", "Port already in use"}},
                       .logOnce = "COM1: the server said: \"Port already in use\""},
        ScriptedServer{.name = "RawBridgeToAServerThatOpensWithNegotiation",
                       .protocol = BridgeProtocol::Raw,
                       .opening = T("IAC WILL 3 IAC DO 44"),
                       .status = {{"hint", "use --protocol rfc2217"}}}),
    [](const auto& row) { return row.param.name; });

// The hub's resident memory, from the kernel's count.
std::size_t RssKiB(pid_t pid) { return ProcStatusValue("/proc/" + std::to_string(pid) + "/status", "VmRSS"); }

// The hub's CPU time so far (user and system), in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return user + system;
}

// One byte there and back through a raw bridge to an echo server; empty
// when it did not come back.
std::optional<Clock::duration> RoundTrip(SerialPort& port) {
  const auto start = Clock::now();
  port.Write({'r'});
  if (port.Read(1, 20s).size() != 1) return std::nullopt;
  return Clock::now() - start;
}

struct RoundTrips {
  std::size_t echoed = 0;
  std::chrono::microseconds median{};
  std::chrono::microseconds longest{};
};

RoundTrips Measure(SerialPort& port, std::size_t count) {
  std::vector<Clock::duration> times;
  for (std::size_t i = 0; i < count; ++i) {
    if (const auto time = RoundTrip(port)) times.push_back(*time);
  }
  RoundTrips trips{times.size()};
  if (times.empty()) return trips;
  std::ranges::sort(times);
  trips.median = std::chrono::duration_cast<std::chrono::microseconds>(times[times.size() / 2]);
  trips.longest = std::chrono::duration_cast<std::chrono::microseconds>(times.back());
  return trips;
}

// A server that floods Telnet requests for random options and reads
// nothing: the hub owes it a bounded amount, and another bridge keeps
// echoing beside it. The round trips are shown, not judged: a loaded CI
// machine makes any figure of time fragile.
TEST(Rfc2217EndToEnd, AServerFloodingRequestsGrowsNothingAndSlowsNoOtherBridge) {
  TestServer hostile(TestServer::Mode::Stall);
  TestServer echo(TestServer::Mode::Echo);
  HubRig rig;
  TBridgeRec flooded = PlainBridge(1, hostile.port());
  flooded.Protocol = BridgeProtocol::Rfc2217;
  rig.AddBridge(flooded);
  rig.AddBridge(PlainBridge(2, echo.port()));
  const auto hub = rig.StartHubAndWait("COM2");
  ASSERT_TRUE(hostile.WaitConnected(true)) << hub->Stderr();
  SerialPort other(rig.PortPath("COM2"));
  ASSERT_TRUE(echo.WaitConnected(true));
  const RoundTrips idle = Measure(other, 50);
  ASSERT_EQ(idle.echoed, 50U) << hub->Stderr();

  std::mt19937 random(11);
  Bytes storm;
  for (int i = 0; i < 64 * 1024; ++i) {
    storm.insert(storm.end(), {255, 251, static_cast<std::uint8_t>(random())});
  }
  const std::size_t rssBefore = RssKiB(hub->pid());
  const long cpuBefore = CpuTicks(hub->pid());
  std::size_t flooded_bytes = 0;
  std::thread flood([&] { flooded_bytes = hostile.Flood(storm, 4s); });
  std::this_thread::sleep_for(1s);
  const RoundTrips during = Measure(other, 200);
  flood.join();
  const std::size_t rssAfter = RssKiB(hub->pid());
  const long cpu = CpuTicks(hub->pid()) - cpuBefore;

  std::cout << "IAC storm: " << flooded_bytes << " bytes offered; hub RSS " << rssBefore << " -> " << rssAfter
            << " KiB; other bridge round trip idle median " << idle.median.count() << " us (max "
            << idle.longest.count() << "), during the storm median " << during.median.count() << " us (max "
            << during.longest.count() << "); hub CPU over the 4 s: " << cpu * 1000 / ::sysconf(_SC_CLK_TCK) << " ms\n";
  EXPECT_EQ(during.echoed, 200U) << "the other bridge kept echoing";
  EXPECT_LT(rssAfter, rssBefore + std::size_t{8} * 1024) << "the hub grew without bound";
  EXPECT_EQ(std::ranges::count(hub->Stderr(), '\n') < 100, true) << "the loop is told, not every request";
  EXPECT_NE(hub->Stderr().find("COM1: the server keeps asking for Telnet option"), std::string::npos) << hub->Stderr();
  hub->Signal(SIGTERM);
  EXPECT_EQ(hub->Wait(), 0) << hub->Stderr();
}

}  // namespace
}  // namespace brisko::hub::test
