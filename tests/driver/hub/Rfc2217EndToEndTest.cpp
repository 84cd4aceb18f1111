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
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "HubRig.h"
#include "Ser2net.h"
#include "StatusClient.h"
#include "SerialPort.h"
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

}  // namespace
}  // namespace brisko::hub::test
