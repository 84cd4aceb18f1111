// The client library against a real RFC 2217 server: ser2net serving a
// pseudo-terminal that the test holds as the device end.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "Client.h"
#include "ProcessGuard.h"
#include "Ser2net.h"
#include "TelnetEscape.h"
#include "TelnetText.h"
#include "UniqueFd.h"

namespace brisko::rfc2217 {
namespace {

using namespace std::chrono_literals;
using brisko::test::Ser2net;
using brisko::test::WaitUntil;

// The library over a blocking socket, as small as a test needs.
class BlockingClient {
 public:
  explicit BlockingClient(unsigned port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port << ": " << std::strerror(errno);
    }
    std::string out;
    client_.Start(out);
    SendAll(out);
  }

  void Configure(const PortSettings& settings) {
    std::string out;
    client_.Configure(settings, out);
    SendAll(out);
  }

  void Send(std::string_view data) {
    std::string escaped(2 * data.size(), '\0');
    const EscapeProgress progress = Escape(data, escaped);
    SendAll(std::string_view(escaped).substr(0, progress.written));
  }

  // Reads, answers and decodes until `done` holds; false after `limit`.
  // Data bytes gather in `received`.
  bool ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string bytes(std::size_t{64} * 1024, '\0');
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd watch{socket_.get(), POLLIN, 0};
      if (::poll(&watch, 1, 20) <= 0) continue;
      const ssize_t count = ::recv(socket_.get(), bytes.data(), bytes.size(), 0);
      if (count <= 0) return done();
      std::string out;
      const std::size_t data = client_.Receive(std::span(bytes).first(static_cast<std::size_t>(count)), out);
      received.append(bytes, 0, data);
      answered += out.size();
      SendAll(out);
    }
    return true;
  }

  const Client& client() const { return client_; }

  std::string received;
  std::size_t answered = 0;  // bytes of answers to the server

 private:
  void SendAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0) {
        ADD_FAILURE() << "cannot send: " << std::strerror(errno);
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  UniqueFd socket_;
  Client client_;
};

// Reads `count` bytes from the device end. ser2net holds the port only while
// a client is connected; in between the master reads EIO: nothing there.
std::string ReadDevice(int device, std::size_t count, std::chrono::milliseconds limit = 20s) {
  std::string bytes;
  std::string buffer(std::size_t{64} * 1024, '\0');
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd watch{device, POLLIN, 0};
    if (::poll(&watch, 1, 20) <= 0) continue;
    const ssize_t got = ::read(device, buffer.data(), buffer.size());
    if (got > 0) {
      bytes.append(buffer, 0, static_cast<std::size_t>(got));
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  return bytes;
}

void WriteDevice(int device, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd watch{device, POLLOUT, 0};
    if (::poll(&watch, 1, 20) <= 0) continue;
    const ssize_t written = ::write(device, bytes.data(), bytes.size());
    if (written > 0) bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Random bytes, a quarter of them 255.
std::string RichIn255(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    const auto value = random();
    byte = static_cast<char>(value % 4 == 0 ? 0xFF : (value >> 8) & 0xFF);
  }
  return bytes;
}

bool Settled(const Client& client) { return client.comPort() != ComPortStatus::Asked && client.negotiator().Remote(0); }

TEST(Ser2netTest, AgreesToTheOptionsTheClientAsksFor) {
  Ser2net server;
  BlockingClient client(server.port());
  // It reports the modem lines once it agrees; a pseudo-terminal has none.
  ASSERT_TRUE(client.ReadUntil([&] { return Settled(client.client()) && client.client().server().modemState(); }));
  const Client& state = client.client();
  EXPECT_EQ(state.comPort(), ComPortStatus::Agreed);
  EXPECT_TRUE(state.negotiator().Local(0) && state.negotiator().Remote(0)) << "binary both ways";
  EXPECT_TRUE(state.negotiator().Local(3) && state.negotiator().Remote(3)) << "no go-aheads";
  EXPECT_FALSE(state.negotiator().Remote(1)) << "no echo";
  EXPECT_EQ(state.server().modemState(), 0);
  EXPECT_EQ(state.decoder().malformed(), 0U);
  EXPECT_EQ(state.server().malformed(), 0U);
  const std::size_t answered = client.answered;
  client.ReadUntil([] { return false; }, 300ms);
  EXPECT_EQ(client.answered, answered) << "the negotiation ends";
}

struct Step {
  PortSettings settings;
  tcflag_t cflags;  // of CSTOPB and CRTSCTS, as the device must show them
  tcflag_t iflags;  // of IXON and IXOFF
};

// A program that changes its port again and again: each change reaches the
// device, the first whole and the others as differences.
TEST(Ser2netTest, PutsEachChangeOfSettingsOnTheDevice) {
  Ser2net server;
  BlockingClient client(server.port());
  ASSERT_TRUE(client.ReadUntil([&] { return Settled(client.client()); }));
  const std::array steps = {
      Step{{.baud = 115200, .stopBits = StopBits::One, .flow = FlowControl::None}, 0, 0},
      Step{{.baud = 19200, .stopBits = StopBits::Two, .flow = FlowControl::RtsCts}, CSTOPB | CRTSCTS, 0},
      Step{{.baud = 19200, .stopBits = StopBits::Two, .flow = FlowControl::XonXoff}, CSTOPB, IXON | IXOFF},
      Step{{.baud = 250000, .stopBits = StopBits::One, .flow = FlowControl::XonXoff}, 0, IXON | IXOFF},
      Step{{.baud = 1200, .stopBits = StopBits::One, .flow = FlowControl::None}, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.settings.baud) + " baud, flags " + std::to_string(step.cflags) + "/" +
                 std::to_string(step.iflags));
    client.Configure(step.settings);
    const AppliedSettings& applied = client.client().server().applied();
    EXPECT_TRUE(client.ReadUntil([&] {
      return applied.baud == step.settings.baud && applied.stopBits == step.settings.stopBits &&
             applied.flow == step.settings.flow;
    })) << "acknowledged";
    const auto shown = [&] {
      const termios mode = server.DeviceMode();
      return server.DeviceBaud() == step.settings.baud && (mode.c_cflag & (CSTOPB | CRTSCTS)) == step.cflags &&
             (mode.c_iflag & (IXON | IXOFF)) == step.iflags;
    };
    EXPECT_TRUE(WaitUntil(shown)) << "device at " << server.DeviceBaud() << " baud, cflag " << std::oct
                                  << server.DeviceMode().c_cflag << ", iflag " << server.DeviceMode().c_iflag;
  }
}

// A pseudo-terminal keeps 8 bits without parity, whatever it is asked; the
// server still applies and acknowledges the stored line format.
TEST(Ser2netTest, AcknowledgesALineFormatThatAPtyDeviceCannotShow) {
  Ser2net server;
  BlockingClient client(server.port());
  client.Configure({.baud = 9600, .line = {7, Parity::Even}});
  const AppliedSettings& applied = client.client().server().applied();
  ASSERT_TRUE(client.ReadUntil([&] { return applied.dataBits && applied.parity; }));
  EXPECT_EQ(applied.dataBits, 7U);
  EXPECT_EQ(applied.parity, Parity::Even);
  const termios mode = server.DeviceMode();
  EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(mode.c_cflag & PARENB, 0U);
}

TEST(Ser2netTest, PassesBytesRichIn255BothWaysUnchanged) {
  Ser2net server;
  BlockingClient client(server.port());
  ASSERT_TRUE(client.ReadUntil([&] { return Settled(client.client()); }));
  constexpr std::size_t kSize = std::size_t{256} * 1024;

  const std::string up = RichIn255(kSize, 1);
  std::string atDevice;
  std::thread reader([&] { atDevice = ReadDevice(server.device(), kSize); });
  client.Send(up);
  reader.join();
  EXPECT_TRUE(atDevice == up) << "toward the device: " << atDevice.size() << " bytes arrived";

  const std::string down = RichIn255(kSize, 2);
  std::thread writer([&] { WriteDevice(server.device(), down); });
  EXPECT_TRUE(client.ReadUntil([&] { return client.received.size() >= kSize; }, 20s));
  writer.join();
  EXPECT_TRUE(client.received == down) << "toward the client: " << client.received.size() << " bytes arrived";
  EXPECT_EQ(client.client().decoder().malformed(), 0U);
}

TEST(Ser2netTest, ATelnetServerWithoutTheOptionRefusesItAndStillCarriesData) {
  Ser2net server(Ser2net::Accepter::Telnet);
  BlockingClient client(server.port());
  ASSERT_TRUE(client.ReadUntil([&] { return Settled(client.client()); }));
  EXPECT_EQ(client.client().comPort(), ComPortStatus::Refused);
  client.Configure({.baud = 1200});  // sends nothing now

  const std::string up = RichIn255(4096, 3);
  client.Send(up);
  EXPECT_TRUE(ReadDevice(server.device(), up.size()) == up);
  const std::string down = RichIn255(4096, 4);
  WriteDevice(server.device(), down);
  EXPECT_TRUE(client.ReadUntil([&] { return client.received.size() >= down.size(); }));
  EXPECT_TRUE(client.received == down);
  EXPECT_EQ(server.DeviceBaud(), 9600U) << "the configured rate stays";
}

// A bridge set to RFC 2217 against a plain TCP server: nothing answers, and
// the option requests reach the device as bytes. The caller can only notice
// that no answer comes.
TEST(Ser2netTest, AgainstARawServerTheRequestsReachTheDevice) {
  Ser2net server(Ser2net::Accepter::Raw);
  BlockingClient client(server.port());
  EXPECT_EQ(test::Spell(ReadDevice(server.device(), 15)), "IAC WILL 44 IAC WILL 0 IAC DO 0 IAC WILL 3 IAC DO 3");
  EXPECT_FALSE(client.ReadUntil([] { return false; }, 300ms));
  EXPECT_EQ(client.client().comPort(), ComPortStatus::Asked);
}

}  // namespace
}  // namespace brisko::rfc2217
