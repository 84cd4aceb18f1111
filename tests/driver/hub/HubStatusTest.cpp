// The hub's live status, read from its socket as the clients read it,
// through the states a bridge goes through with real bytes over a pty and
// loopback TCP; host names from a hosts file of the test's own (the
// resolver jail), so no lookup leaves the machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "BridgeStatus.h"
#include "HubRig.h"
#include "PtyPort.h"
#include "SerialPort.h"
#include "StatusReader.h"
#include "TestServer.h"
#include "UniqueFd.h"

namespace brisko::hub::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Bytes Text(std::string_view text) { return {text.begin(), text.end()}; }

struct World {
  HubRig rig;
  std::unique_ptr<TestServer> server;
  std::unique_ptr<HubProcess> hub;
  fs::path hostsFile;  // with the resolver jail

  fs::path SocketPath() const { return rig.portsDir() / ".hub.status"; }

  std::optional<BridgeStatus> Bridge(std::string_view port = "COM1") const {
    const auto document = ReadStatus(SocketPath());
    if (!document) return std::nullopt;
    for (const auto& bridge : document->bridges) {
      if (bridge.port == port) return bridge;
    }
    return std::nullopt;
  }

  // Waits until COM1's status satisfies `wanted`; returns the last one read.
  std::optional<BridgeStatus> WaitFor(const std::function<bool(const BridgeStatus&)>& wanted,
                                      std::chrono::milliseconds limit = 10s) const {
    const auto deadline = Clock::now() + limit;
    std::optional<BridgeStatus> last;
    for (;;) {
      last = Bridge();
      if ((last && wanted(*last)) || Clock::now() > deadline) return last;
      std::this_thread::sleep_for(20ms);
    }
  }

  std::optional<BridgeStatus> WaitForState(BridgeState state) const {
    return WaitFor([state](const BridgeStatus& bridge) { return bridge.state == state; });
  }

  std::string Log() const { return hub->Stderr(); }

  bool LogSays(std::string_view text, std::chrono::milliseconds limit = 10s) const {
    const auto deadline = Clock::now() + limit;
    while (Log().find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  void WriteHosts(const std::string& text) const {
    // In place: the jail's /etc/hosts is a mount of this very file.
    std::ofstream file(hostsFile, std::ios::in | std::ios::out | std::ios::trunc);
    file << text;
  }
};

// A loopback port where nothing listens: a connect there is refused.
unsigned ClosedPort() {
  TestServer probe(TestServer::Mode::Collect);
  const unsigned port = probe.port();
  probe.Shut();
  return port;
}

struct StatusCase {
  std::string name;
  std::function<void(World&, TBridgeRec&)> tune;  // the bridge of pair 1, before the hub starts
  int reconnectMs;
  bool jail;  // host names from the world's hosts file
  std::function<void(World&)> run;
};

void PrintTo(const StatusCase& row, std::ostream* out) { *out << row.name; }

constexpr const char* kServerName = "device.brisko.test";

void StartHub(World& world, const StatusCase& row) {
  std::vector<std::string> args = world.rig.Arguments(row.reconnectMs);
  // A name of its own, so that nothing on the machine takes it for another hub.
  args.front() = world.rig.StageHub("brisko-hub-test-" + std::to_string(::getpid())).string();
  if (row.jail) args.insert(args.begin(), {BRISKO_RESOLVER_JAIL_PATH, world.hostsFile.string()});
  world.hub = std::make_unique<HubProcess>(args, world.rig.Environment(),
                                           (world.rig.stateDir().parent_path() / "hub.stderr").string());
}

void Connected(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  SerialPort port(world.rig.PortPath("COM1"));
  port.Write(Text("hello"));
  ASSERT_EQ(port.Read(5, 5s), Text("hello"));
  const auto bridge = world.WaitFor([](const BridgeStatus& b) { return b.toPort.delivered == 5; });
  ASSERT_TRUE(bridge) << world.Log();
  EXPECT_EQ(bridge->state, BridgeState::Connected);
  EXPECT_TRUE(bridge->since.has_value());
  EXPECT_FALSE(bridge->retryIn.has_value());
  EXPECT_EQ(bridge->path, world.rig.PortPath("COM1")) << "the link that programs open";
  EXPECT_EQ(bridge->device, fs::read_symlink(world.rig.PortPath("COM1")).string());
  EXPECT_EQ(bridge->server, "127.0.0.1");
  EXPECT_EQ(bridge->serverPort, world.server->port());
  EXPECT_EQ(bridge->protocol, BridgeProtocol::Raw);
  EXPECT_EQ(bridge->toServer, (FlowCounts{5, 5, 0, {}}));
  EXPECT_EQ(bridge->toPort, (FlowCounts{5, 5, 0, {}}));
  EXPECT_EQ(bridge->holders, (std::vector<PortHolder>{{::getpid(), fs::read_symlink("/proc/self/exe").filename()}}));
  EXPECT_FALSE(bridge->lastError.has_value());
  port.Close();
  const auto unheld = world.WaitFor([](const BridgeStatus& b) { return b.holders.empty(); });
  ASSERT_TRUE(unheld);
  EXPECT_EQ(unheld->state, BridgeState::Connected) << "a plain bridge stays connected without a program";
}

void Refused(World& world) {
  const auto bridge = world.WaitForState(BridgeState::Refused);
  ASSERT_TRUE(bridge) << world.Log();
  ASSERT_TRUE(bridge->retryIn.has_value());
  EXPECT_LE(*bridge->retryIn, 10s);
  ASSERT_TRUE(bridge->lastError.has_value());
  EXPECT_NE(bridge->lastError->text.find("cannot connect to 127.0.0.1:"), std::string::npos);
  EXPECT_NE(bridge->lastError->text.find(": Connection refused"), std::string::npos) << bridge->lastError->text;
  // A program's bytes find no connection: held for a try, or dropped while
  // none is under way, and counted either way.
  SerialPort port(world.rig.PortPath("COM1"));
  port.Write(Text("AT\r"));
  const auto dropped = world.WaitFor(
      [](const BridgeStatus& b) { return b.toServer.dropped.noConnection + b.toServer.dropped.connectFailed == 3; });
  ASSERT_TRUE(dropped) << world.Log();
  EXPECT_EQ(dropped->toServer.taken, 3U);
  EXPECT_EQ(dropped->toServer.delivered, 0U);
  EXPECT_EQ(dropped->toServer.dropped.noProgram, 0U);
  EXPECT_TRUE(world.LogSays("COM1: cannot connect to 127.0.0.1:")) << world.Log();
  EXPECT_TRUE(world.LogSays("Connection refused; refused (retry in ")) << world.Log();
}

void RetryingAfterTheServerWent(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  ASSERT_TRUE(world.WaitForState(BridgeState::Connected));
  world.server->Send(Text("stale"));  // nobody holds the port
  const auto dropped = world.WaitFor([](const BridgeStatus& b) { return b.toPort.dropped.noProgram == 5; });
  ASSERT_TRUE(dropped) << world.Log();
  EXPECT_EQ(dropped->toPort, (FlowCounts{5, 0, 0, DropCounts{5, 0, 0}}));
  world.server->Shut();
  const auto bridge = world.WaitForState(BridgeState::Retrying);
  ASSERT_TRUE(bridge) << world.Log();
  ASSERT_TRUE(bridge->retryIn.has_value());
  EXPECT_GT(*bridge->retryIn, 0ms);
  EXPECT_LE(*bridge->retryIn, 20s) << "the reconnect time";
  ASSERT_TRUE(bridge->lastError.has_value());
  EXPECT_NE(bridge->lastError->text.find("lost: closed by the server"), std::string::npos) << bridge->lastError->text;
  const std::string lost = "COM1: connection to 127.0.0.1:" + std::to_string(world.server->port()) +
                           " lost: closed by the server; retrying in ";
  EXPECT_TRUE(world.LogSays(lost)) << world.Log();
  EXPECT_TRUE(world.LogSays(", next try at ")) << world.Log();
  EXPECT_TRUE(world.LogSays("COM1: bytes to 127.0.0.1:" + std::to_string(world.server->port()) +
                            ": 0 taken, 0 delivered, 0 held, 0 dropped; to the port: 5 taken, 0 delivered, 0 held, "
                            "5 dropped (5 with no program)"))
      << "the counts are told when the connection ends\n"
      << world.Log();
}

void WaitingForAProgram(World& world) {
  const auto bridge = world.WaitForState(BridgeState::Waiting);
  ASSERT_TRUE(bridge) << world.Log();
  EXPECT_FALSE(bridge->retryIn.has_value());
  EXPECT_TRUE(bridge->holders.empty());
  EXPECT_TRUE(world.LogSays("COM1: waiting for a program to open the port")) << world.Log();
  EXPECT_EQ(world.server->accepted(), 0);
}

void HostNotFound(World& world) {
  const auto bridge = world.WaitForState(BridgeState::HostNotFound);
  ASSERT_TRUE(bridge) << world.Log();
  EXPECT_EQ(bridge->server, kServerName);
  ASSERT_TRUE(bridge->retryIn.has_value());
  ASSERT_TRUE(bridge->lastError.has_value());
  EXPECT_TRUE(bridge->lastError->text.starts_with(std::string("cannot resolve ") + kServerName + ": "))
      << bridge->lastError->text;
  EXPECT_TRUE(world.LogSays(std::string("; host not found (retry in "))) << world.Log();
  EXPECT_EQ(world.server->accepted(), 0);
}

// The name starts to resolve while the hub runs: the next try connects.
void ResolvesLater(World& world) {
  ASSERT_TRUE(world.WaitForState(BridgeState::HostNotFound)) << world.Log();
  world.WriteHosts(std::string("127.0.0.1 ") + kServerName + "\n");
  ASSERT_TRUE(world.server->WaitConnected(true, 10s)) << world.Log();
  const auto bridge = world.WaitForState(BridgeState::Connected);
  ASSERT_TRUE(bridge) << world.Log();
  EXPECT_TRUE(bridge->lastError.has_value()) << "the last error stays, with its time";
  SerialPort port(world.rig.PortPath("COM1"));
  port.Write(Text("AT\r"));
  EXPECT_EQ(world.server->WaitReceived(3), Text("AT\r"));
  EXPECT_TRUE(world.LogSays(std::string("COM1: connected to ") + kServerName + ":")) << world.Log();
}

// "Open the port, send a command" scripts: the program writes at once and
// may close before the bridge has connected (the name is still being
// looked up); its bytes wait for the connection and reach the server,
// every time, in order.
void FirstBytesWhileConnecting(World& world) {
  world.WriteHosts(std::string("127.0.0.1 ") + kServerName + "\n");
  Bytes expected;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every other round the hub gets the open, the bytes and the close in
    // one turn of its loop, and the bytes fill a whole read of the port, so
    // that the close is read right after them, while the lookup runs.
    const bool oneTurn = round % 2 == 1;
    const Bytes command = oneTurn ? RandomBytes(PtyPort::kWholeMasterRead, static_cast<unsigned>(round))
                                  : Text("AT+" + std::to_string(round) + "\r");
    expected.insert(expected.end(), command.begin(), command.end());
    if (oneTurn) {
      ASSERT_TRUE(world.hub->Pause());
    }
    {
      SerialPort port(world.rig.PortPath("COM1"));
      port.Write(command);
    }
    if (oneTurn) world.hub->Signal(SIGCONT);
    ASSERT_EQ(world.server->WaitReceived(expected.size(), 5s), expected) << world.Log();
    ASSERT_TRUE(world.server->WaitConnected(false)) << "the port was closed; the connection should follow";
  }
  const auto bridge = world.WaitForState(BridgeState::Waiting);
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->toServer, (FlowCounts{expected.size(), expected.size(), 0, {}}));
}

// Bytes held for a connect that fails are dropped and counted as such; the
// port was closed, so nothing waits for another try.
void HeldBytesDroppedWhenTheConnectFails(World& world) {
  ASSERT_TRUE(world.hub->Pause());
  {
    SerialPort port(world.rig.PortPath("COM1"));
    port.Write(RandomBytes(PtyPort::kWholeMasterRead));
  }
  world.hub->Signal(SIGCONT);
  // The port reads them in parts: a part read after the failure finds no
  // connection, and the close then ends the wait for one.
  const auto bridge = world.WaitFor([](const BridgeStatus& b) {
    return b.state == BridgeState::Waiting && b.toServer.taken == PtyPort::kWholeMasterRead;
  });
  ASSERT_TRUE(bridge) << world.Log();
  const FlowCounts& flow = bridge->toServer;
  EXPECT_EQ(flow.delivered, 0U);
  EXPECT_EQ(flow.held, 0U);
  EXPECT_GT(flow.dropped.connectFailed, 0U);
  EXPECT_EQ(flow.dropped.connectFailed + flow.dropped.noConnection, PtyPort::kWholeMasterRead);
  EXPECT_EQ(flow.dropped.noProgram, 0U);
  EXPECT_EQ(bridge->state, BridgeState::Waiting);
  EXPECT_FALSE(bridge->retryIn.has_value());
  ASSERT_TRUE(bridge->lastError.has_value());
  EXPECT_TRUE(bridge->lastError->text.starts_with(std::string("cannot resolve ") + kServerName));
}

// The program reads part of what comes back and closes the port: what the
// pseudo-terminal still held toward it never reached it, so it is dropped
// ("no program"), not delivered, and the next program finds none of it.
// Every byte is told for each way, to the byte.
void CloseMidStream(World& world) {
  constexpr std::size_t kSent = 20000;
  constexpr std::size_t kRead = 5000;
  ASSERT_TRUE(world.server->WaitConnected(true));
  {
    SerialPort port(world.rig.PortPath("COM1"));
    port.Write(RandomBytes(kSent));
    ASSERT_EQ(port.Read(kRead, 5s).size(), kRead);
  }
  ASSERT_TRUE(world.LogSays("COM1: closed by the last program")) << world.Log();
  const auto bridge =
      world.WaitFor([](const BridgeStatus& b) { return b.toPort.taken == kSent && b.toPort.held == 0; });
  ASSERT_TRUE(bridge) << world.Log();
  EXPECT_EQ(bridge->toServer, (FlowCounts{kSent, kSent, 0, {}}));
  EXPECT_EQ(bridge->toPort, (FlowCounts{kSent, kRead, 0, DropCounts{kSent - kRead, 0, 0}}));
  SerialPort next(world.rig.PortPath("COM1"));
  EXPECT_EQ(next.Read(1, 300ms), Bytes{}) << "stale bytes reached the next program";
  const std::string log = world.Log();
  std::size_t opens = 0;
  for (auto at = log.find("COM1: opened by a program"); at != std::string::npos; at = log.find("COM1: opened", at + 1))
    ++opens;
  EXPECT_EQ(opens, 2U) << "the bridge's own look into the port is no program's open\n" << log;
}

// The round trip of one byte through COM1 and its echo server.
Clock::duration RoundTrip(SerialPort& port) {
  const auto start = Clock::now();
  port.Write(Text("x"));
  EXPECT_EQ(port.Read(1, 5s), Text("x"));
  return Clock::now() - start;
}

double MedianMs(std::vector<Clock::duration> times) {
  std::sort(times.begin(), times.end());
  return std::chrono::duration<double, std::milli>(times.at(times.size() / 2)).count();
}

// Thousands of status clients at once: each gets its whole document, and
// the bridge echoes all the while (the round trips are printed beside the
// idle ones: the answers are made beside the loop).
void ManyAskAtOnce(World& world) {
  constexpr int kClients = 3000;
  constexpr int kIdleRounds = 50;
  ASSERT_TRUE(world.server->WaitConnected(true));
  SerialPort port(world.rig.PortPath("COM1"));
  std::vector<Clock::duration> idle;
  idle.reserve(kIdleRounds);
  for (int n = 0; n < kIdleRounds; ++n) idle.push_back(RoundTrip(port));
  std::vector<UniqueFd> clients;
  clients.reserve(kClients);
  for (int n = 0; n < kClients; ++n) {
    clients.emplace_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(Connect(clients.back().get(), world.SocketPath().string()), 0) << "client " << n;
  }
  std::vector<Clock::duration> asked;
  std::atomic<bool> reading = true;
  std::thread echoes([&] {
    while (reading) asked.push_back(RoundTrip(port));
  });
  int answered = 0;
  for (const UniqueFd& client : clients) {
    std::string text;
    std::array<char, 4096> chunk{};
    for (ssize_t got = 0; (got = ::read(client.get(), chunk.data(), chunk.size())) > 0;)
      text.append(chunk.data(), static_cast<std::size_t>(got));
    if (!text.empty() && StatusFromJson(text).bridges.size() == 1) ++answered;
  }
  reading = false;
  echoes.join();
  EXPECT_EQ(answered, kClients);
  ASSERT_FALSE(asked.empty());
  std::cout << "round trip through COM1: median " << MedianMs(idle) << " ms idle, " << MedianMs(asked) << " ms while "
            << kClients << " clients asked for the status (" << asked.size() << " round trips)\n";
}

// The lines of the log that are about COM1.
std::vector<std::string> BridgeLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("brisko-hub: COM1: ");
    if (at != std::string::npos) lines.push_back(line.substr(at + 12));
  }
  return lines;
}

// Every change is written when it happens; the refused tries meanwhile
// are held back, and their count is told on their own line.
void LogTellsEachChange(World& world) {
  ASSERT_TRUE(world.WaitForState(BridgeState::Connected)) << world.Log();
  const unsigned tcpPort = world.server->port();
  const std::string peer = "127.0.0.1:" + std::to_string(tcpPort);
  world.server.reset();
  ASSERT_TRUE(world.WaitForState(BridgeState::Refused)) << world.Log();
  std::this_thread::sleep_for(1500ms);  // refused tries every 100 to 200 ms
  world.server = std::make_unique<TestServer>(TestServer::Mode::Echo, tcpPort);
  ASSERT_TRUE(world.server->WaitConnected(true)) << world.Log();
  ASSERT_TRUE(world.WaitForState(BridgeState::Connected)) << world.Log();
  ASSERT_TRUE(world.LogSays("COM1: connected to " + peer + "\n"));
  const std::string refused = "COM1: cannot connect to " + peer + ": Connection refused";
  std::vector<std::string> told;
  for (const std::string& line : BridgeLines(world.Log())) {
    if (line.find("(repeated ") != std::string::npos) {
      EXPECT_TRUE(line.starts_with(refused + " (repeated ")) << "a count beside another message: " << line;
      told.emplace_back("count");
    } else if (line.starts_with(refused + "; refused (retry in ")) {
      EXPECT_NE(line.find(", next try at "), std::string::npos) << line;
      told.emplace_back("refused");
    } else if (line.starts_with("COM1: connection to " + peer + " lost: closed by the server; retrying in ")) {
      told.emplace_back("lost");
    } else if (line == "COM1: connected to " + peer) {
      told.emplace_back("connected");
    } else if (line == "COM1: connecting to " + peer) {
      told.emplace_back("connecting");
    }
  }
  EXPECT_EQ(told, (std::vector<std::string>{"connecting", "connected", "lost", "refused", "count", "connected"}))
      << world.Log();
}

// Another user's client gets nothing, even where the socket's mode would
// let it in. Needs root, to be another user.
void AnotherUserGetsNothing(World& world) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_TRUE(world.WaitForState(BridgeState::Connected)) << world.Log();
  fs::permissions(world.rig.portsDir(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(world.SocketPath(), fs::perms::all);
  const pid_t child = ::fork();
  if (child == 0) {
    // 0: connected and given nothing; 1: given something; 2: not connected.
    // The socket is reached from inside its folder: the folders above are
    // closed to other users.
    if (::chdir(world.rig.portsDir().c_str()) != 0) ::_exit(4);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (Connect(fd.get(), ".hub.status") != 0) ::_exit(2);
    char byte = 0;
    ::_exit(::read(fd.get(), &byte, 1) > 0 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(world.rig.portsDir(), fs::perms::others_exec, fs::perm_options::remove);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "0: turned away, 1: given the status, 2: could not connect";
  EXPECT_TRUE(world.Bridge().has_value()) << "the hub's own user is still served";
}

// A socket that a dead hub left behind.
void LeaveStaleSocket(World& world, TBridgeRec& /*bridge*/) {
  fs::create_directories(world.rig.portsDir());
  fs::permissions(world.rig.portsDir(), fs::perms::owner_all, fs::perm_options::replace);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  const sockaddr_un address = SocketAddress(world.SocketPath().string());
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

void StaleSocketReplaced(World& world) {
  EXPECT_TRUE(world.LogSays("brisko-hub: removed the status socket that the last hub left")) << world.Log();
  Connected(world);
}

// A second bridge, COM2, whose port's place holds a file of somebody else's making.
void BlockSecondBridge(World& world, TBridgeRec& /*bridge*/) {
  TBridgeRec second = PlainBridge(2, world.server->port());
  second.COM = "COM2";
  world.rig.AddBridge(second);
  fs::create_directories(world.rig.portsDir());
  fs::permissions(world.rig.portsDir(), fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(world.rig.PortPath("COM2")) << "not a port\n";
}

void SecondBridgeLeftOut(World& world) {
  const auto document = ReadStatus(world.SocketPath());
  ASSERT_TRUE(document) << world.Log();
  ASSERT_EQ(document->bridges.size(), 1U);
  EXPECT_EQ(document->bridges.front().port, "COM1");
  ASSERT_EQ(document->leftOut.size(), 1U) << "the status names every bridge of the command";
  EXPECT_EQ(document->leftOut.front().pair, 2U);
  EXPECT_EQ(document->leftOut.front().port, "COM2");
  EXPECT_THAT(document->leftOut.front().reason,
              ::testing::HasSubstr("cannot publish " + world.rig.PortPath("COM2") + ": something else is there"));
  EXPECT_TRUE(world.LogSays("COM2: " + document->leftOut.front().reason + "; bridge left out")) << world.Log();
}

const auto kPlain = [](World&, TBridgeRec&) {};
const auto kNamed = [](World&, TBridgeRec& bridge) { bridge.IP = kServerName; };

const auto kCases = std::to_array<StatusCase>({
    {"connected_with_bytes_each_way_and_the_program_holding_the_port", kPlain, 200, false, Connected},
    {"refused_with_the_next_try_and_the_programs_bytes_dropped",
     [](World&, TBridgeRec& bridge) { bridge.Port = static_cast<std::int32_t>(ClosedPort()); }, 200, false, Refused},
    {"retrying_after_the_server_went_with_the_bytes_nobody_took", kPlain, 20000, false, RetryingAfterTheServerWent},
    {"waiting_for_a_program_on_a_connect_on_open_port", [](World&, TBridgeRec& bridge) { bridge.Connect = cnDsr; }, 200,
     false, WaitingForAProgram},
    {"host_not_found_while_the_name_does_not_resolve", kNamed, 200, true, HostNotFound},
    {"a_name_that_starts_resolving_connects_without_a_restart", kNamed, 200, true, ResolvesLater},
    {"first_bytes_written_while_connecting_arrive_50_times",
     [](World&, TBridgeRec& bridge) {
       bridge.IP = kServerName;
       bridge.Connect = cnDsr;
     },
     200, true, FirstBytesWhileConnecting},
    {"bytes_held_for_a_connect_that_fails_are_dropped_and_counted",
     [](World&, TBridgeRec& bridge) {
       bridge.IP = kServerName;
       bridge.Connect = cnDsr;
     },
     200, true, HeldBytesDroppedWhenTheConnectFails},
    {"the_log_tells_each_change_of_a_server_that_restarts", kPlain, 200, false, LogTellsEachChange},
    {"a_close_mid_stream_drops_what_the_port_still_held_to_the_byte", kPlain, 200, false, CloseMidStream},
    {"thousands_asking_at_once_are_all_answered_beside_the_relaying", kPlain, 200, false, ManyAskAtOnce},
    {"another_users_client_is_turned_away", kPlain, 200, false, AnotherUserGetsNothing},
    {"a_socket_left_by_a_dead_hub_is_replaced", LeaveStaleSocket, 200, false, StaleSocketReplaced},
    {"a_bridge_left_out_is_named_with_its_reason", BlockSecondBridge, 200, false, SecondBridgeLeftOut},
});

class HubStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(HubStatus, TellsTheBridgesState) {
  const StatusCase& row = GetParam();
  World world;
  world.server = std::make_unique<TestServer>(TestServer::Mode::Echo);
  world.hostsFile = world.rig.stateDir().parent_path() / "hosts";
  fs::create_directories(world.hostsFile.parent_path());
  world.WriteHosts("127.0.0.1 localhost\n");
  TBridgeRec bridge = PlainBridge(1, world.server->port());
  row.tune(world, bridge);
  world.rig.AddBridge(bridge);
  StartHub(world, row);
  const auto deadline = Clock::now() + 10s;
  while (!ReadStatus(world.SocketPath()) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);

  struct stat info {};
  ASSERT_EQ(::lstat(world.SocketPath().c_str(), &info), 0) << world.Log();
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  row.run(world);

  world.hub->Signal(SIGTERM);
  EXPECT_EQ(world.hub->Wait(), 0) << world.Log();
  EXPECT_FALSE(fs::exists(fs::symlink_status(world.SocketPath()))) << "the socket goes with the hub";
}

INSTANTIATE_TEST_SUITE_P(States, HubStatus, testing::ValuesIn(kCases), [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub::test
