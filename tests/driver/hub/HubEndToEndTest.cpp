// The real hub, end to end: a published pseudo-terminal opened as a serial
// program opens it, loopback TCP to a test server, and the hub's own log.
// Every scenario ends with SIGTERM and checks the clean exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

#include "HubRig.h"
#include "SerialPort.h"
#include "TestServer.h"

namespace brisko::hub::test {
namespace {

using Clock = std::chrono::steady_clock;

Bytes Text(std::string_view text) { return {text.begin(), text.end()}; }

// Members are destroyed in reverse order: a kept-open port closes first, then the hub's process
// object goes, then the server, and the rig with its folders last. LogSays, OpenHeld and CountOf
// read the hub's log through `hub`, so they may be called once the hub has been started.
struct World {
  HubRig rig;
  std::unique_ptr<TestServer> server;
  std::unique_ptr<HubProcess> hub;
  std::optional<SerialPort> keptOpen;  // still open when SIGTERM comes

  std::string Port(std::string_view name = "COM1") const { return rig.PortPath(name); }

  // Waits until the hub's log has `text`: the hub's own word that it saw an event.
  bool LogSays(std::string_view text, std::chrono::milliseconds limit = 5s) const {
    const auto deadline = Clock::now() + limit;
    // The search starts at the top of the log on each pass, so a line written before the call
    // counts as well. The deadline is checked after a failed search, which gives even a limit of
    // zero one look.
    while (hub->Stderr().find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Opens COM1 and waits until the hub has seen the open.
  SerialPort OpenHeld(unsigned baud = 9600) const {
    // The count is taken before the open. Taken afterwards, it could already include this open,
    // and the wait would run to its deadline; without a count, the line of an earlier open would
    // end the wait too soon.
    const auto before = CountOf("COM1: opened by a program");
    SerialPort port(Port(), baud);
    // Running out of time is not reported here: the port is returned all the same, and the
    // scenario's own checks have to notice.
    const auto deadline = Clock::now() + 5s;
    while (CountOf("COM1: opened by a program") == before && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return port;
  }

  std::size_t CountOf(std::string_view text) const {
    const std::string log = hub->Stderr();
    std::size_t count = 0;
    // Stepping on by one character means overlapping matches count: "aa" is found twice in "aaa".
    // The log lines searched for here do not overlap themselves, so for them this is the plain
    // number of lines.
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
};

// One row of the table. `tune` and `moreBridges` shape the configuration before the hub starts,
// and `run` works on the running hub.
struct Scenario {
  std::string name;
  TestServer::Mode mode;
  std::function<void(TBridgeRec&)> tune;  // the bridge of pair 1
  std::function<void(World&)> run;
  // The default lets a row end after `run`; a row that needs further bridges gives a fifth value.
  std::function<std::vector<TBridgeRec>()> moreBridges = [] { return std::vector<TBridgeRec>{}; };
};

// The port is opened without waiting for the hub's word, since bytes in this direction are not
// dropped for want of a holder. It stays open until the comparison is done, so a close plays no
// part in the result.
void PortToServer(World& world, std::size_t size) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  SerialPort port(world.Port());
  const Bytes data = RandomBytes(size);
  port.Write(data);
  EXPECT_EQ(world.server->WaitReceived(size), data);
}

// OpenHeld matters here: bytes from the server are dropped while the hub knows of no program on
// the port, and the comparison wants them from the first one on.
void ServerToPort(World& world, std::size_t size) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  SerialPort port = world.OpenHeld();
  const Bytes data = RandomBytes(size, 11);
  // Sending from a second thread lets this one read meanwhile; 16 MiB is more than should have to
  // fit in the buffers along the way.
  std::thread sender([&] { world.server->Send(data); });
  // EXPECT and not ASSERT: a return from here would destroy a thread that has not been joined,
  // which ends the whole test program.
  EXPECT_EQ(port.Read(size), data);
  sender.join();
}

// The server's bytes and the program's open can reach the hub in the same
// turn of its loop; bytes sent right after the open must not be taken for
// bytes that nobody was there to read.
void ServerBytesRightAfterTheOpen(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A plain open on purpose. OpenHeld would wait until the hub had logged the open, and the race
    // under test would be gone.
    SerialPort port(world.Port());
    // The round number is the seed, so bytes left over from an earlier round would not pass for
    // this round's.
    const Bytes data = RandomBytes(64, static_cast<unsigned>(round));
    world.server->Send(data);
    ASSERT_EQ(port.Read(data.size(), 5s), data);
    port.Close();
    // A short pause for the hub to notice the close, so that the next round begins with an unheld
    // port again.
    std::this_thread::sleep_for(20ms);
  }
}

// The same race made certain: with the hub stopped, the server's bytes
// arrive and then a program opens the port, so when the hub goes on, both
// wait for the same turn of its loop, the bytes ahead of the open.
void ServerBytesAndTheOpenInOneTurn(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Without a stopped hub the order of the next steps would prove nothing, so a failed pause
    // ends the scenario.
    ASSERT_TRUE(world.hub->Pause());
    const Bytes data = RandomBytes(64, static_cast<unsigned>(round));
    // The kernel takes these 64 bytes for the hub's socket while the hub itself stands still, so
    // the send does not need the hub to run. It has to come before the open to put the bytes ahead
    // of it.
    world.server->Send(data);
    SerialPort port(world.Port());
    world.hub->Signal(SIGCONT);
    ASSERT_EQ(port.Read(data.size(), 5s), data);
    port.Close();
    // The log holds back the repeated close, so give the hub a moment to see
    // it; a slow hub only makes the next round less sharp, never wrong.
    std::this_thread::sleep_for(200ms);
  }
}

// Against the echo server, 16 MiB travel out and back on the same port. The writer has its own
// thread because the echo returns while the rest is still being written; with nobody reading, the
// way back would fill up and hold up the way out.
void BothWaysAtOnce(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  SerialPort port = world.OpenHeld();
  const Bytes data = RandomBytes(16 << 20, 3);
  std::thread writer([&] { port.Write(data); });
  // A failed comparison must still reach the join below, hence EXPECT; the writer also uses `data`
  // and `port` by reference, so both have to outlive it.
  EXPECT_EQ(port.Read(data.size(), 60s), data);
  writer.join();
}

// There is no wait for the connection first: this row's bridge connects on the open, so the 262144
// bytes and the close may run ahead of it. What the hub has taken from the port must reach the
// server before the connection is ended.
void CloseRightAfterWrite(World& world) {
  const Bytes data = RandomBytes(std::size_t{256} * 1024);
  {
    // The inner scope is what closes the port, directly after the last write.
    SerialPort port(world.Port());
    port.Write(data);
  }
  EXPECT_EQ(world.server->WaitReceived(data.size()), data);
  EXPECT_TRUE(world.server->WaitConnected(false)) << "the port was closed; the connection should follow";
}

// The row uses kOnDsr, with a delay of 500 ms. The first 300 ms without a program show that the
// hub does not connect by itself.
void ConnectOnOpenWithDisconnectDelay(World& world) {
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(world.server->accepted(), 0) << "no program holds the port yet";
  SerialPort port(world.Port());
  ASSERT_TRUE(world.server->WaitConnected(true));
  port.Close();
  // The clock is read after Close returns, so the hub may have started its delay slightly earlier.
  // The lower bound of 450 ms leaves 50 ms for that difference.
  const auto closed = Clock::now();
  ASSERT_TRUE(world.server->WaitConnected(false));
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed);
  EXPECT_GE(after, 450ms) << "disconnect delay of 500 ms";
  EXPECT_LE(after, 2000ms);
}

// The second open comes 100 ms after the close, well inside the 500 ms delay. The check follows
// about 1000 ms after the close, when a delay that the reopen had not cancelled would have run out
// long before.
void ReopenWithinTheDelay(World& world) {
  SerialPort first(world.Port());
  ASSERT_TRUE(world.server->WaitConnected(true));
  first.Close();
  std::this_thread::sleep_for(100ms);
  SerialPort second(world.Port());
  std::this_thread::sleep_for(900ms);
  EXPECT_TRUE(world.server->connected());
  // The count catches what connected() alone would miss: a connection that was dropped and quickly
  // made anew would give 2 here.
  EXPECT_EQ(world.server->accepted(), 1) << "the reopen within the delay keeps the first connection";
}

void ConnectAtStart(World& world) {
  EXPECT_TRUE(world.server->WaitConnected(true)) << "connects without any program on the port";
}

void ReconnectAfterServerRestart(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  // The number is saved before the server goes, because the new server has to listen where the
  // hub's bridge still points.
  const unsigned tcpPort = world.server->port();
  world.server.reset();
  std::this_thread::sleep_for(500ms);  // refused attempts meanwhile, every 200 ms
  world.server = std::make_unique<TestServer>(TestServer::Mode::Echo, tcpPort);
  ASSERT_TRUE(world.server->WaitConnected(true));
  // The echo comes back as bytes from the server, so the hub must know of the open before anything
  // is written, or it could drop the answer.
  SerialPort port = world.OpenHeld();
  port.Write(Text("after restart"));
  EXPECT_EQ(port.Read(13, 5s), Text("after restart"));
  EXPECT_TRUE(
      world.LogSays("COM1: connection to 127.0.0.1:" + std::to_string(tcpPort) + " lost: closed by the server"));
}

// With a program that holds the port but does not read, the hub has to leave the server's bytes in
// TCP instead of piling them up in its own memory. Two measurements show it: how much the server
// got rid of, and how much the hub's resident memory grew.
void BackPressure(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  SerialPort port = world.OpenHeld();
  const long rssBefore = world.hub->RssKib();
  const Bytes data = RandomBytes(32 << 20, 5);
  std::thread sender([&] { world.server->Send(data); });
  std::this_thread::sleep_for(1500ms);  // the program reads nothing meanwhile
  const long rssStalled = world.hub->RssKib();
  // Of the 32 MiB, less than 16 MiB may have left the server after the stall. The rest has to wait
  // in the sender, so this also shows that the stall was real and the data did not simply fit in
  // buffers.
  EXPECT_LT(world.server->sent(), data.size() / 2) << "the hub should stop reading TCP while the port backs up";
  // A hub that stored the backlog would grow by many MiB; 1024 KiB leaves room for ordinary
  // buffers.
  EXPECT_LT(rssStalled - rssBefore, 1024) << "hub memory grew by " << rssStalled - rssBefore << " KiB";
  EXPECT_EQ(port.Read(data.size(), 60s), data) << "nothing may be dropped while both sides are connected";
  sender.join();
}

void DropsBytesWhileUnheld(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  world.server->Send(Text("stale"));
  // The server can see a connection before the hub has dealt with it, so the hub's own line is
  // awaited. The pause after it gives the hub time to read and drop the bytes before the port is
  // opened.
  ASSERT_TRUE(world.LogSays("COM1: connected"));
  std::this_thread::sleep_for(200ms);
  SerialPort port = world.OpenHeld();
  EXPECT_TRUE(port.Read(1, 300ms).empty()) << "bytes from before the open must not be replayed";
  world.server->Send(Text("fresh"));
  EXPECT_EQ(port.Read(5), Text("fresh"));
  // The 5 is the length of "stale". The bytes of "fresh" have been read at the port by now, so
  // they are not the ones counted.
  EXPECT_TRUE(world.LogSays("COM1: dropped 5 bytes from 127.0.0.1"));
}

// Ten bytes with 20 ms gaps take about 180 ms, longer than the delay of 150 ms. A delay that ran
// from the first byte would have released some by the check 60 ms after the last write; one that
// starts again with each byte has not.
void RxGathering(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  SerialPort port = world.OpenHeld();
  const Bytes data = RandomBytes(10);
  port.WriteSlowly(data, 20ms);  // gaps below the 150 ms delay
  const auto lastWrite = Clock::now();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(world.server->WaitReceived(1, 0ms).size(), 0U) << "held back while the gaps are short";
  EXPECT_EQ(world.server->WaitReceived(data.size(), 2s), data);
  // Measured from the end of the writes, the first arrival is due near 150 ms. The bounds of 100
  // and 600 ms allow for the time the writes and the scheduling take.
  const auto wait = world.server->firstArrival() - lastWrite;
  EXPECT_GE(wait, 100ms);
  EXPECT_LE(wait, 600ms);
}

// The same gathering the other way round, with the delay set on the server's bytes. The port must
// be seen as held first, or the bytes would be dropped and the empty read would prove nothing.
void TxGathering(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  SerialPort port = world.OpenHeld();
  const Bytes data = RandomBytes(10);
  world.server->SendSlowly(data, 20ms);
  EXPECT_TRUE(port.Read(1, 60ms).empty()) << "held back while the gaps are short";
  EXPECT_EQ(port.Read(data.size(), 2s), data);
}

// The end that receives the paced bytes; the other end sends them.
enum class Toward { Port, Server };

// 1920 bytes take 2 s at 9600 baud (10 bits a byte), whichever way they cross.
void Pacing(World& world, Toward toward, unsigned programBaud, std::chrono::milliseconds low,
            std::chrono::milliseconds high) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  // The baud rate set on this open is what the hub should pace by. At 19200 the same 1920 bytes
  // take 1 s, so a hub stuck at 9600 would need 2 s and miss that row's upper bound of 1500 ms.
  SerialPort port = world.OpenHeld(programBaud);
  const Bytes data = RandomBytes(1920);
  // Timing starts before the first byte is sent and ends when the last has arrived. The receive
  // limit of 10 s lies far above the upper bounds, so a pace that is somewhat slow fails on the
  // time and not on missing bytes.
  const auto start = Clock::now();
  if (toward == Toward::Port) {
    world.server->Send(data);
    EXPECT_EQ(port.Read(data.size(), 10s), data);
  } else {
    port.Write(data);
    EXPECT_EQ(world.server->WaitReceived(data.size(), 10s), data);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_GE(took, low);
  EXPECT_LE(took, high);
}

// The left-out bridge's port stays its keeper's, which drops what a program
// writes there: far more than a pseudo-terminal holds goes without blocking.
void TwoBridgesOneBad(World& world) {
  // COM2 comes from the row's `moreBridges`, with server port 0. The final relay over COM1 shows
  // that one bad bridge does not take the good one with it.
  EXPECT_TRUE(world.LogSays("COM2: server port 0 is outside 1 to 65535; bridge left out"));
  EXPECT_TRUE(SerialPort(world.Port("COM2")).WriteWithin(RandomBytes(std::size_t{256} * 1024, 2), 10s));
  PortToServer(world, 4096);
}

// A hub of another ports folder over the same pairs.
void SecondHubRefusedThePair(World& world) {
  // With a ports folder of its own, the second hub gets past the refusal that
  // SecondHubRefusedTheFolder checks, so here it is the pair that stops it. Left without a bridge,
  // it exits with 1.
  const auto otherPorts = world.rig.portsDir().parent_path() / "other ports";
  auto second = world.rig.StartHub("second", {{"BRISKO_PORTS_DIR", otherPorts.string()}});
  EXPECT_EQ(second->Wait(), 1);
  EXPECT_NE(second->Stderr().find("COM1: pair 1 is taken by another hub; bridge left out"), std::string::npos)
      << second->Stderr();
  EXPECT_NE(second->Stderr().find("no bridge could be set up"), std::string::npos);
  EXPECT_EQ(world.rig.HubsOwn(otherPorts), std::vector<std::string>{}) << "the refused hub leaves nothing of its own";
  // A single byte is enough to show that the first hub still serves the pair after the second
  // one's attempt.
  PortToServer(world, 1);
}

void SecondHubRefusedTheFolder(World& world) {
  auto second = world.rig.StartHub("second");
  EXPECT_EQ(second->Wait(), 1);
  // The message has to name the first hub's process, so the expected text is built from its pid.
  EXPECT_NE(second->Stderr().find("brisko-hub: another hub (pid " + std::to_string(world.hub->pid()) +
                                  ") already serves " + world.rig.portsDir().string()),
            std::string::npos)
      << second->Stderr();
  PortToServer(world, 1);
}

void HeldAndConnectedAtTheEnd(World& world) {
  ASSERT_TRUE(world.server->WaitConnected(true));
  // A local port would close when this function returns, before the signal is sent; kept in the
  // world, it outlasts the hub's exit.
  world.keptOpen.emplace(world.Port());
}

const auto kPlain = [](TBridgeRec&) {};
const auto kEmulated = [](TBridgeRec& bridge) { bridge.Emulate = true; };
// ConnectOnOpenWithDisconnectDelay and ReopenWithinTheDelay have their times chosen for these 500
// ms; change them together.
const auto kOnDsr = [](TBridgeRec& bridge) {
  bridge.Connect = cnDsr;
  bridge.Delay = 500;
};

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
const std::vector<Scenario> kScenarios{
    {"port_to_server_1_byte", TestServer::Mode::Collect, kPlain, [](World& w) { PortToServer(w, 1); }},
    {"port_to_server_4_KiB", TestServer::Mode::Collect, kPlain, [](World& w) { PortToServer(w, 4096); }},
    {"port_to_server_16_MiB", TestServer::Mode::Collect, kPlain, [](World& w) { PortToServer(w, 16 << 20); }},
    {"server_to_port_1_byte", TestServer::Mode::Collect, kPlain, [](World& w) { ServerToPort(w, 1); }},
    {"server_to_port_4_KiB", TestServer::Mode::Collect, kPlain, [](World& w) { ServerToPort(w, 4096); }},
    {"server_to_port_16_MiB", TestServer::Mode::Collect, kPlain, [](World& w) { ServerToPort(w, 16 << 20); }},
    {"both_ways_at_once_16_MiB", TestServer::Mode::Echo, kPlain, BothWaysAtOnce},
    {"server_bytes_right_after_the_open_arrive", TestServer::Mode::Collect, kPlain, ServerBytesRightAfterTheOpen},
    {"server_bytes_and_the_open_in_one_turn_of_the_loop_arrive", TestServer::Mode::Collect, kPlain,
     ServerBytesAndTheOpenInOneTurn},
    {"close_right_after_write_delivers_everything", TestServer::Mode::Collect,
     [](TBridgeRec& bridge) { bridge.Connect = cnCts; }, CloseRightAfterWrite},
    {"connect_on_open_with_disconnect_delay", TestServer::Mode::Collect, kOnDsr, ConnectOnOpenWithDisconnectDelay},
    {"reopen_within_the_disconnect_delay_keeps_the_connection", TestServer::Mode::Collect, kOnDsr,
     ReopenWithinTheDelay},
    {"connect_at_start", TestServer::Mode::Collect, kPlain, ConnectAtStart},
    {"reconnect_after_server_restart", TestServer::Mode::Echo, kPlain, ReconnectAfterServerRestart},
    {"back_pressure_from_a_reader_that_stops", TestServer::Mode::Collect, kPlain, BackPressure},
    {"bytes_from_the_server_while_nobody_holds_the_port_are_dropped", TestServer::Mode::Collect, kPlain,
     DropsBytesWhileUnheld},
    {"rx_delay_gathers_the_programs_bytes", TestServer::Mode::Collect, [](TBridgeRec& bridge) { bridge.RXDelay = 150; },
     RxGathering},
    {"tx_delay_gathers_the_servers_bytes", TestServer::Mode::Collect, [](TBridgeRec& bridge) { bridge.TXDelay = 150; },
     TxGathering},
    {"pacing_at_9600_baud", TestServer::Mode::Collect, kEmulated,
     [](World& w) { Pacing(w, Toward::Port, 9600, 1800ms, 2700ms); }},
    {"pacing_follows_the_rate_the_program_set", TestServer::Mode::Collect, kEmulated,
     [](World& w) { Pacing(w, Toward::Port, 19200, 900ms, 1500ms); }},
    {"pacing_the_programs_bytes_at_9600_baud", TestServer::Mode::Collect, kEmulated,
     [](World& w) { Pacing(w, Toward::Server, 9600, 1800ms, 2700ms); }},
    {"two_bridges_one_with_a_bad_server_port", TestServer::Mode::Collect, kPlain, TwoBridgesOneBad,
     [] { return std::vector<TBridgeRec>{PlainBridge(2, 0)}; }},
    {"a_second_hub_is_refused_the_same_pair", TestServer::Mode::Collect, kPlain, SecondHubRefusedThePair},
    {"a_second_hub_is_refused_the_same_ports_folder", TestServer::Mode::Collect, kPlain, SecondHubRefusedTheFolder},
    {"sigterm_while_held_and_connected", TestServer::Mode::Collect, kPlain, HeldAndConnectedAtTheEnd},
};

// gtest prints rows by their names, not as bytes.
void PrintTo(const Scenario& row, std::ostream* out) { *out << row.name; }

class HubEndToEnd : public testing::TestWithParam<Scenario> {};

TEST_P(HubEndToEnd, RelaysAndStopsCleanly) {
  const Scenario& row = GetParam();
  World world;
  // The server comes first because the bridge needs its port number, and all bridges are added
  // before the hub starts.
  world.server = std::make_unique<TestServer>(row.mode);
  TBridgeRec bridge = PlainBridge(1, world.server->port());
  row.tune(bridge);
  world.rig.AddBridge(bridge);
  for (const auto& more : row.moreBridges()) world.rig.AddBridge(more);
  world.hub = world.rig.StartHubAndWait("COM1");
  ASSERT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(world.Port()))) << world.hub->Stderr();
  // Kept from before the scenario, to compare with the link's target once the hub is gone.
  const auto device = std::filesystem::read_symlink(world.Port());

  // A failed ASSERT inside a scenario returns from that function alone, so the shutdown and its
  // checks below still run.
  row.run(world);

  world.hub->Signal(SIGTERM);
  EXPECT_EQ(world.hub->Wait(), 0) << world.hub->Stderr();
  // The folders are looked at after Wait, when the hub has ended and can no longer be removing its
  // files.
  EXPECT_EQ(HubRig::Listing(world.rig.portsDir()), world.rig.Kept())
      << "the hub's lock and status are removed; the ports stay with their keeper";
  EXPECT_EQ(std::filesystem::read_symlink(world.Port()), device) << "the same port, for the next hub";
  // A leftover name starting with "pair-" would mean that the hub did not give up its hold on a
  // pair.
  for (const auto& name : HubRig::Listing(world.rig.stateDir())) EXPECT_FALSE(name.starts_with("pair-")) << name;
  EXPECT_TRUE(world.server->WaitConnected(false)) << "the connection ends with the hub";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HubEndToEnd, testing::ValuesIn(kScenarios),
                         [](const auto& row) { return row.param.name; });

// An IPv6 server address as the user types it reaches the hub in brackets
// through the command builder, and the hub relays to it.
TEST(HubEndToEndIPv6, RelaysToAServerOnTheIPv6Loopback) {
  World world;
  world.server = std::make_unique<TestServer>(TestServer::Mode::Echo, 0, TestServer::Loopback::IPv6);
  TBridgeRec bridge = PlainBridge(1, world.server->port());
  bridge.IP = "::1";
  world.rig.AddBridge(bridge);
  // The address itself contains colons, so the brackets mark where it ends and the port begins:
  // "::1" becomes "[::1]:" and the number. The bridge holds it without brackets, and the check on
  // the last argument shows that the builder adds them.
  const std::string server = "[::1]:" + std::to_string(world.server->port());
  EXPECT_EQ(world.rig.Arguments().back(), server);
  world.hub = world.rig.StartHubAndWait("COM1");
  ASSERT_TRUE(world.server->WaitConnected(true)) << world.hub->Stderr();
  EXPECT_TRUE(world.LogSays("COM1: connected to " + server));
  SerialPort port = world.OpenHeld();
  const Bytes data = RandomBytes(std::size_t{64} * 1024, 6);
  std::thread writer([&] { port.Write(data); });
  EXPECT_EQ(port.Read(data.size(), 20s), data);
  writer.join();
  world.hub->Signal(SIGTERM);
  EXPECT_EQ(world.hub->Wait(), 0) << world.hub->Stderr();
}

// One watch serves every port: each open reaches its own bridge, which
// then connects (the bridges connect on open).
TEST(HubOpenWatch, EachOpenReachesItsOwnBridge) {
  constexpr std::uint8_t kBridges = 3;
  HubRig rig;
  std::vector<std::unique_ptr<TestServer>> servers;
  for (std::uint8_t index = 1; index <= kBridges; ++index) {
    servers.push_back(std::make_unique<TestServer>(TestServer::Mode::Collect));
    TBridgeRec bridge = PlainBridge(index, servers.back()->port());
    bridge.Connect = cnDsr;
    rig.AddBridge(bridge);
  }
  auto hub = rig.StartHubAndWait("COM3");
  std::set<std::uint8_t> opened;
  // The order 2, 3, 1 differs from the order in which the bridges were added, so a hub that handed
  // opens to its bridges one after another would be found out.
  for (const std::uint8_t index : {std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{1}}) {
    SCOPED_TRACE("COM" + std::to_string(index));
    SerialPort port(rig.PortPath("COM" + std::to_string(index)));
    opened.insert(index);
    ASSERT_TRUE(servers[index - 1]->WaitConnected(true));
    port.Write(Text("hello"));
    EXPECT_EQ(servers[index - 1]->WaitReceived(5), Text("hello"));
    // All servers are checked after each open. After the first, server 2 must have accepted one
    // connection and servers 1 and 3 none. The total is compared, not the present state, because a
    // port closes at the end of its round and its connection may follow.
    for (std::uint8_t other = 1; other <= kBridges; ++other) {
      EXPECT_EQ(servers[other - 1]->accepted(), opened.contains(other) ? 1 : 0) << "server of COM" << int{other};
    }
  }
  hub->Signal(SIGTERM);
  EXPECT_EQ(hub->Wait(), 0) << hub->Stderr();
}

// Each bridge holds a few descriptors for its whole life. The hub takes
// all it may; with too few for every bridge, it sets up those it can,
// leaves the others out saying why, and every bridge it set up can still
// connect. The ports are kept already (by the keeper that the pair tool
// started), so the limit is the hub's alone.
struct DescriptorCase {
  std::string name;
  std::string limit;  // prlimit's soft:hard
  // Whether the limit is expected to be enough for all eight bridges.
  bool allSetUp;
};

void PrintTo(const DescriptorCase& row, std::ostream* out) { *out << row.name; }

class HubDescriptors : public testing::TestWithParam<DescriptorCase> {};

TEST_P(HubDescriptors, SetsUpTheBridgesItHasDescriptorsFor) {
  const DescriptorCase& row = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open descriptors (a pipe to probe memory):
  // with none left they report sound objects as broken and end the hub.
  if (!row.allSetUp) GTEST_SKIP() << "a hub built with sanitizers cannot run out of descriptors";
#endif
  constexpr std::uint8_t kBridges = 8;
  HubRig rig;
  std::vector<std::unique_ptr<TestServer>> servers;
  for (std::uint8_t index = 1; index <= kBridges; ++index) {
    servers.push_back(std::make_unique<TestServer>(TestServer::Mode::Collect));
    rig.AddBridge(PlainBridge(index, servers.back()->port()));
  }
  ASSERT_EQ(rig.BringPortsInStep(), 0);
  // prlimit sets the limit on itself and then becomes the hub, so the process signalled and waited
  // for below is the hub, and the exit code is the hub's.
  std::vector<std::string> args{"/usr/bin/prlimit", "--nofile=" + row.limit};
  for (const auto& arg : rig.Arguments()) args.push_back(arg);
  HubProcess hub(args, rig.Environment(), (rig.stateDir().parent_path() / "descriptors.stderr").string());
  const auto deadline = Clock::now() + 5s;
  while (hub.Stderr().find("COM1: connected") == std::string::npos && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  // One copy of the log is judged for all eight bridges: each has either its "published at" line
  // or a "cannot" line that gives the reason.
  const std::string log = hub.Stderr();
  std::size_t published = 0;
  for (std::uint8_t index = 1; index <= kBridges; ++index) {
    const std::string name = "COM" + std::to_string(index);
    if (log.find(name + ": published at") == std::string::npos) {
      EXPECT_NE(log.find(name + ": cannot "), std::string::npos) << log;
      continue;
    }
    ++published;
    EXPECT_TRUE(servers[index - 1]->WaitConnected(true)) << name << " was set up, so it connects";
  }
  if (row.allSetUp) {
    EXPECT_EQ(published, kBridges) << log;
  } else {
    EXPECT_NE(log.find(": Too many open files; bridge left out"), std::string::npos) << log;
    EXPECT_GE(published, 1U) << log;
    // Too few descriptors must cost some bridges but not all, so between 1 and 7 are expected.
    EXPECT_LT(published, kBridges) << log;
  }
  hub.Signal(SIGTERM);
  EXPECT_EQ(hub.Wait(), 0) << hub.Stderr();
}

// Both rows start with a soft limit of 24, and the first shows that this is too little for eight
// bridges. When the second sets up all eight, the hub must have raised its limit towards 256
// itself.
INSTANTIATE_TEST_SUITE_P(
    Rows, HubDescriptors,
    testing::Values(DescriptorCase{"bridges_beyond_the_limit_are_left_out_and_the_rest_run", "24:24", false},
                    DescriptorCase{"the_hub_raises_its_soft_limit_to_the_hard_one", "24:256", true}),
    [](const auto& row) { return row.param.name; });

struct RefusalCase {
  std::string name;
  std::function<void(TBridgeRec&)> tune;
  // When false, the bridge is configured but its pair is not installed.
  bool installPair;
  std::function<void(std::vector<std::string>&)> editArgs;  // after the builder
  // In these rows 2 stands for arguments that the hub cannot accept as written, and 1 for a
  // readable command line that leaves it without a bridge.
  int code;
  std::string message;
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class HubRefusal : public testing::TestWithParam<RefusalCase> {};

// Every line it writes is one of its own: no control character from the
// refused text breaks a line in two.
TEST_P(HubRefusal, ExitsWithItsCodeAndALineSayingWhy) {
  const RefusalCase& row = GetParam();
  HubRig rig;
  // No server is started for these rows, as the hub should end before any connection matters.
  TBridgeRec bridge = PlainBridge(1, 9);
  row.tune(bridge);
  rig.AddBridge(bridge, row.installPair);
  std::vector<std::string> args = rig.Arguments();
  // Rows that pass nullptr hold an empty function, and calling that would throw; their arguments
  // stay as built.
  if (row.editArgs) row.editArgs(args);
  HubProcess hub(args, rig.Environment(), (rig.stateDir().parent_path() / "refusal.stderr").string());
  EXPECT_EQ(hub.Wait(), row.code);
  const std::string err = hub.Stderr();
  EXPECT_NE(err.find(row.message), std::string::npos) << err;
  std::istringstream lines(err);
  // For the host "dev\nice", a message that repeated the newline as it came would leave a second
  // line beginning with "ice", without the prefix, and fail here.
  for (std::string line; std::getline(lines, line);) EXPECT_NE(line.find("brisko-hub: "), std::string::npos) << line;
  std::stringstream logFile;
  // If the log file is missing or empty, nothing is copied and the text stays empty, so the next
  // check fails.
  logFile << std::ifstream(rig.stateDir() / "hub.log").rdbuf();
  EXPECT_NE(logFile.str().find(row.message), std::string::npos) << "the log file has the refusal too";
  EXPECT_EQ(rig.HubsOwn(rig.portsDir()), std::vector<std::string>{}) << "the hub leaves nothing of its own";
}

// The server argument put straight into the vector, past the builder's checks.
std::function<void(std::vector<std::string>&)> ServerArgumentIs(const std::string& server) {
  // This relies on the server being the last argument, which holds with the single bridge that
  // HubRefusal adds. The text is captured by value because the function runs after the parameter
  // is gone.
  return [server](std::vector<std::string>& args) { args.back() = server; };
}

const std::string kControl = "not a valid server host: it may not contain blanks, double quotes or control characters";

// The doubled backslashes expect the escape as visible text: a real newline goes in, and the four
// characters \x0A must come out. The 12 in the first row is the place of the appended option, so
// it shifts if the builder emits more or fewer arguments for one bridge.
INSTANTIATE_TEST_SUITE_P(
    Rows, HubRefusal,
    testing::Values(RefusalCase{"a_text_outside_the_grammar_is_refused_before_anything_opens", kPlain, true,
                                [](std::vector<std::string>& args) { args.emplace_back("--bogus"); }, 2,
                                "brisko-hub: argument 12 '--bogus': unknown option --bogus"},
                    RefusalCase{"a_pair_that_does_not_exist_leaves_no_bridge", kPlain, false, nullptr, 1,
                                "bridge of pair 1: no such port pair; install it with brisko-pairs; bridge left out"},
                    RefusalCase{"a_server_port_above_65535_leaves_no_bridge",
                                [](TBridgeRec& bridge) { bridge.Port = 65536; }, true, nullptr, 1,
                                "COM1: server port 65536 is outside 1 to 65535; bridge left out"},
                    RefusalCase{"an_empty_host_is_outside_the_grammar", kPlain, true, ServerArgumentIs(":9761"), 2,
                                "':9761': not a valid server host: it is empty"},
                    RefusalCase{"an_empty_host_in_brackets_is_outside_the_grammar", kPlain, true,
                                ServerArgumentIs("[]:9761"), 2, "'[]:9761': not a valid server host: it is empty"},
                    RefusalCase{"a_newline_in_the_host_is_refused_escaped", kPlain, true,
                                ServerArgumentIs("dev\nice:9761"), 2, "'dev\\x0Aice:9761': " + kControl},
                    RefusalCase{"an_escape_sequence_in_the_host_is_refused_escaped", kPlain, true,
                                ServerArgumentIs("dev\x1b[2J:9761"), 2, "'dev\\x1B[2J:9761': " + kControl}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub::test
