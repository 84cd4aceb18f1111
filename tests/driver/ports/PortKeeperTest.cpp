// The port keeper end to end: a program holds a bridge's port through every
// way a hub ends and starts, with the real keeper, hub and pair tool, real
// pseudo-terminals and loopback TCP, in private folders.
//
// What it must show: the same descriptor on the same device, no hang-up and
// no EIO; bytes both ways after each start; what the program writes while
// no hub runs never reaches the server, never blocks it, and is counted
// "no hub" by the next hub; the program's line settings survive. And the
// keeper's own guarantees: a removed pair's port is gone, a keeper killed
// leaves no link leading anywhere, and the next command puts ports and
// pairs back in step.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <thread>

#include "HubRig.h"
#include "KeeperClient.h"
#include "ProcStatus.h"
#include "ProcessGuard.h"
#include "PtyPort.h"
#include "SerialPort.h"
#include "StatusClient.h"
#include "TestServer.h"
#include "UniqueFd.h"

namespace brisko::hub::test {
namespace {

using brisko::test::FileText;
using brisko::test::ProcessGuard;
using brisko::test::WaitUntil;

bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// The keeper that serves `rig`'s ports folder.
pid_t KeeperPid(const HubRig& rig) { return ports::KeeperConnection::ServingPid(rig.portsDir().string()); }

// A new pseudo-terminal, as a terminal window makes one.
struct Terminal {
  UniqueFd master;
  std::string slave;
};

Terminal NewTerminal() {
  Terminal terminal{UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)), {}};
  std::array<char, 64> name{};
  if (!terminal.master.valid() || ::grantpt(terminal.master.get()) != 0 || ::unlockpt(terminal.master.get()) != 0 ||
      ::ptsname_r(terminal.master.get(), name.data(), name.size()) != 0)
    ADD_FAILURE() << "cannot make a pseudo-terminal: " << std::strerror(errno);
  terminal.slave = name.data();
  return terminal;
}

// The processes whose parent is `pid`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    std::string line;
    std::getline(std::ifstream(entry.path() / "stat"), line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == pid) children.push_back(std::stoi(entry.path().filename().string()));
  }
  return children;
}

// What the program's descriptor is open on: the device, by number.
dev_t DeviceOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_rdev : 0;
}

struct World {
  explicit World(std::int32_t bridgeBaud = 9600) {
    TBridgeRec bridge = PlainBridge(1, server.port());
    bridge.Baud = bridgeBaud;
    rig.AddBridge(bridge);
    EXPECT_EQ(rig.BringPortsInStep(), 0);
  }

  // Starts a hub and waits until it relays COM1 and has connected.
  void StartHub() {
    const auto connections = static_cast<std::size_t>(server.accepted());
    hub = rig.StartHubAndWait("COM1");
    ASSERT_TRUE(WaitUntil([&] { return static_cast<std::size_t>(server.accepted()) > connections; })) << hub->Stderr();
  }

  // Both ways through the hub that runs now.
  void Exchange(unsigned seed) {
    ASSERT_TRUE(server.WaitConnected(true));
    const Bytes out = RandomBytes(4096, seed);
    const std::size_t before = server.WaitReceived(0, 0ms).size();
    program->Write(out);
    const Bytes got = server.WaitReceived(before + out.size());
    ASSERT_EQ(got.size(), before + out.size());
    EXPECT_EQ(Bytes(got.end() - static_cast<std::ptrdiff_t>(out.size()), got.end()), out);
    const Bytes in = RandomBytes(4096, seed + 100);
    server.Send(in);
    EXPECT_EQ(program->Read(in.size(), 5s), in) << hub->Stderr();
  }

  // After a keeper's end: the next command makes the port again, and a
  // program that opens it is relayed.
  void NextCommandRebuilds(unsigned seed) {
    EXPECT_EQ(rig.BringPortsInStep(), 0);
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(rig.PortPath("COM1")))) << "the next command made the port again";
    program.emplace(rig.PortPath("COM1"));
    StartHub();
    Exchange(seed);
    hub->Signal(SIGTERM);
    EXPECT_EQ(hub->Wait(), 0) << hub->Stderr();
  }

  TestServer server{TestServer::Mode::Collect};
  HubRig rig;
  std::unique_ptr<HubProcess> hub;
  std::optional<SerialPort> program;
};

void StopWithSigterm(World& world) {
  world.hub->Signal(SIGTERM);
  EXPECT_EQ(world.hub->Wait(), 0) << world.hub->Stderr();
}

void KillNine(World& world) {
  world.hub->Signal(SIGKILL);
  EXPECT_EQ(world.hub->Wait(), -SIGKILL);
}

// A second hub while one runs is refused, and the first one relays on.
void SecondHubWhileRunning(World& world) {
  auto second = world.rig.StartHub("second");
  EXPECT_EQ(second->Wait(), 1);
  EXPECT_NE(second->Stderr().find("already serves"), std::string::npos) << second->Stderr();
  world.Exchange(40);
  StopWithSigterm(world);
}

struct HandOffCase {
  std::string name;
  std::function<void(World&)> end;  // ends the running hub
};

void PrintTo(const HandOffCase& row, std::ostream* out) { *out << row.name; }

class PortThroughHubs : public testing::TestWithParam<HandOffCase> {};

TEST_P(PortThroughHubs, TheProgramKeepsItsPortAndItsBytesFlowAgain) {
  World world;
  world.program.emplace(world.rig.PortPath("COM1"), 19200);
  const int fd = world.program->fd();
  const dev_t device = DeviceOf(fd);
  const auto link = fs::read_symlink(world.rig.PortPath("COM1"));

  for (unsigned round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    world.StartHub();
    world.Exchange(round);
    GetParam().end(world);

    // No hub: what the program writes goes nowhere, and never blocks it.
    const std::size_t before = world.server.WaitReceived(0, 0ms).size();
    const Bytes unrelayed = RandomBytes(std::size_t{64} * 1024, round + 50);
    ASSERT_TRUE(world.program->WriteWithin(unrelayed, 10s)) << "the program's writes block";
    EXPECT_EQ(world.program->fd(), fd);
    EXPECT_EQ(DeviceOf(fd), device) << "the same device";
    EXPECT_EQ(fs::read_symlink(world.rig.PortPath("COM1")), link) << "the same port at the same path";

    world.StartHub();
    EXPECT_TRUE(WaitUntil([&] {
      return world.hub->Stderr().find("COM1: dropped " + std::to_string(unrelayed.size()) +
                                      " bytes from the program while no hub relayed the port") != std::string::npos;
    })) << world.hub->Stderr();
    const auto status = AskHubStatus((world.rig.portsDir() / ".hub.status").string());
    ASSERT_EQ(status.outcome, StatusOutcome::Answered) << status.reason;
    ASSERT_EQ(status.document.bridges.size(), 1U);
    EXPECT_EQ(status.document.bridges[0].toServer.dropped.noHub, unrelayed.size()) << status.text;
    world.Exchange(round + 10);
    EXPECT_EQ(world.server.WaitReceived(0, 0ms).size(), before + 4096)
        << "only the bytes written while a hub ran reached the server";
    StopWithSigterm(world);
  }
  termios mode{};
  ASSERT_EQ(::tcgetattr(fd, &mode), 0) << std::strerror(errno);
  EXPECT_EQ(::cfgetospeed(&mode), SpeedOfBaud(19200)) << "the program's speed survived the hubs";
}

INSTANTIATE_TEST_SUITE_P(Ends, PortThroughHubs,
                         testing::Values(HandOffCase{"stop_and_start", StopWithSigterm},
                                         HandOffCase{"kill_9_of_the_hub", KillNine},
                                         HandOffCase{"a_second_hub_while_one_runs", SecondHubWhileRunning}),
                         [](const auto& row) { return row.param.name; });

// How often the keeper slept: each wake-up for an event ends in one more.
std::uint64_t SleepsOf(pid_t keeper) {
  return ProcStatusValue("/proc/" + std::to_string(keeper) + "/status", "voluntary_ctxt_switches");
}

// A lent port is the hub's alone: the bytes it relays never wake the keeper.
TEST(PortKeeper, BytesThatAHubRelaysNeverWakeTheKeeper) {
  World world;
  world.program.emplace(world.rig.PortPath("COM1"));
  world.StartHub();
  ASSERT_TRUE(world.server.WaitConnected(true));
  const pid_t keeper = KeeperPid(world.rig);
  ASSERT_GT(keeper, 0);
  const std::uint64_t before = SleepsOf(keeper);
  constexpr std::size_t kPieces = 100;
  constexpr std::size_t kPiece = 1024;
  for (std::size_t piece = 0; piece < kPieces; ++piece) {
    world.program->Write(RandomBytes(kPiece, static_cast<unsigned>(piece)));
    ASSERT_EQ(world.server.WaitReceived((piece + 1) * kPiece).size(), (piece + 1) * kPiece) << world.hub->Stderr();
  }
  // Each piece is a new edge on the master: a keeper still watching it would wake for each.
  EXPECT_LT(SleepsOf(keeper) - before, kPieces / 10) << "the keeper woke for bytes the hub relays";
  StopWithSigterm(world);
}

speed_t SpeedOf(const std::string& port) {
  const UniqueFd fd(::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios mode{};
  if (::tcgetattr(fd.get(), &mode) != 0) return 0;
  return ::cfgetospeed(&mode);
}

// A speed that no program set is the bridge's; one that a program set
// stays through the next hub, even with the program gone meanwhile.
TEST(PortKeeper, ASpeedNobodySetIsTheBridgesAndOneAProgramSetStays) {
  World world(115200);
  const std::string port = world.rig.PortPath("COM1");
  world.StartHub();
  EXPECT_EQ(SpeedOf(port), SpeedOfBaud(115200)) << "the bridge's rate";
  SerialPort(port, 19200).Close();
  StopWithSigterm(world);
  world.StartHub();
  EXPECT_EQ(SpeedOf(port), SpeedOfBaud(19200)) << "the program's rate, not the bridge's";
  StopWithSigterm(world);
}

struct UnsetRateCase {
  std::string name;
  std::int32_t bridgeBaud;
};

void PrintTo(const UnsetRateCase& row, std::ostream* out) { *out << row.name; }

class BridgeRateWithoutSpeed : public testing::TestWithParam<UnsetRateCase> {};

// A bridge rate that termios has no constant for, 0 among them, leaves the
// speed the keeper made the port with, 9600: never B0, which would hang the
// line up.
TEST_P(BridgeRateWithoutSpeed, LeavesThePortsSpeed) {
  World world(GetParam().bridgeBaud);
  world.StartHub();
  EXPECT_EQ(SpeedOf(world.rig.PortPath("COM1")), SpeedOfBaud(9600));
  StopWithSigterm(world);
}

INSTANTIATE_TEST_SUITE_P(Rates, BridgeRateWithoutSpeed,
                         testing::Values(UnsetRateCase{"no_rate", 0},
                                         UnsetRateCase{"a_rate_without_a_constant", 12345}),
                         [](const auto& row) { return row.param.name; });

// Removing the pair removes the port: the link goes, and the program's
// descriptor reads the hang-up of a port that is gone.
TEST(PortKeeper, RemovingThePairRemovesThePort) {
  World world;
  const std::string port = world.rig.PortPath("COM1");
  ASSERT_TRUE(IsLink(port));
  SerialPort program(port);
  const auto run = world.rig.RunPairTool({"remove", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(port))) << "the port is gone with its pair";
  EXPECT_TRUE(WaitUntil([&] { return HubRig::Listing(world.rig.portsDir()).empty(); }))
      << "with no port left to keep, the keeper ended";
  EXPECT_TRUE(program.Read(1, 2s).empty()) << "nothing comes from a port that is gone";
}

// A keeper killed with SIGKILL leaves no way into the next terminal of that
// number: its sweeper removes the links; the next command makes the ports
// again, in step with the pairs, and a program finds a working port.
TEST(PortKeeper, AKilledKeeperLeavesNoLinkAndTheNextCommandRebuilds) {
  World world;
  const std::string port = world.rig.PortPath("COM1");
  ASSERT_TRUE(IsLink(port));
  const std::string oldTerminal = fs::read_symlink(port).string();
  const ProcessGuard keeper(KeeperPid(world.rig));
  ASSERT_GT(keeper.pid(), 0);
  const auto sweepers = ChildrenOf(keeper.pid());
  ASSERT_EQ(sweepers.size(), 1U) << "the keeper has its sweeper";
  const ProcessGuard sweeper(sweepers.front());
  // The stop signals that reach a whole session or service reach the
  // sweeper too; it stays for its keeper.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::kill(sweeper.pid(), signal);
  ::kill(keeper.pid(), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return !keeper.Running(); }));
  // New terminals at once, as a user opens terminal windows, until one takes the old number.
  std::vector<Terminal> terminals;
  while (terminals.size() < 64 && (terminals.empty() || terminals.back().slave != oldTerminal))
    terminals.push_back(NewTerminal());
  RecordProperty("a_new_terminal_took_the_old_number", terminals.back().slave == oldTerminal ? "yes" : "no");
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(fs::symlink_status(port)); }, 5s)) << "the sweeper removes the port";
  errno = 0;
  const UniqueFd opened(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  const int error = errno;
  EXPECT_FALSE(opened.valid()) << port << " opened "
                               << fs::read_symlink("/proc/self/fd/" + std::to_string(opened.get()));
  EXPECT_TRUE(error == ENOENT || error == ENXIO) << std::strerror(error);
  EXPECT_TRUE(WaitUntil([&] { return !sweeper.Running(); })) << "the sweeper ends when its work is done";
  terminals.clear();
  EXPECT_TRUE(WaitUntil([&] {
    return FileText(world.rig.stateDir() / "ports.log")
               .find("COM1: the port keeper ended without removing its port; removed") != std::string::npos;
  }));

  world.NextCommandRebuilds(3);
  EXPECT_NE(KeeperPid(world.rig), keeper.pid());
}

// The keeper and its sweeper killed together: the next keeper removes what
// they left before it publishes, and leaves alone what is not its own.
TEST(PortKeeper, LeftoversOfAKeeperKilledWithItsSweeperGoAtTheNextStart) {
  World world;
  const ProcessGuard keeper(KeeperPid(world.rig));
  ASSERT_GT(keeper.pid(), 0);
  const auto sweepers = ChildrenOf(keeper.pid());
  ASSERT_EQ(sweepers.size(), 1U);
  const ProcessGuard sweeper(sweepers.front());
  ::kill(sweeper.pid(), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return !sweeper.Running(); }));
  ::kill(keeper.pid(), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return !keeper.Running(); }));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(IsLink(world.rig.PortPath("COM1"))) << "with its sweeper gone, nobody tidied";
  fs::create_symlink(world.rig.stateDir(), world.rig.portsDir() / "COM4");

  world.NextCommandRebuilds(5);
  EXPECT_NE(FileText(world.rig.stateDir() / "ports.log").find("COM1: removed the port that the last keeper left"),
            std::string::npos);
  EXPECT_EQ(fs::read_symlink(world.rig.portsDir() / "COM4"), world.rig.stateDir()) << "not ours: left alone";
}

// On a kernel without CUSE, a cuse bridge's port cannot be made: the hub
// leaves the bridge out with the keeper's reason, what to do included, and
// it is never served as a pseudo-terminal; the other bridges run.
TEST(PortKeeper, ACuseBridgeOnAKernelWithoutCuseIsLeftOutWithWhatToDo) {
  if (::access("/dev/cuse", F_OK) == 0) GTEST_SKIP() << "this kernel has CUSE: the VM tests make its devices";
  World world;
  TBridgeRec cuse = PlainBridge(2, world.server.port());
  cuse.Device = PortDevice::Cuse;
  world.rig.AddBridge(cuse);
  EXPECT_EQ(world.rig.BringPortsInStep(), 0) << "the pairs are in step: the port is what cannot be made";
  EXPECT_FALSE(fs::exists(fs::symlink_status(world.rig.PortPath("COM2")))) << "no port at all, not a pty";

  world.program.emplace(world.rig.PortPath("COM1"));
  world.StartHub();
  const std::string reason =
      "the kernel has no CUSE (no /dev/cuse): load its cuse module as root (modprobe cuse; the brisko package's "
      "modules-load file loads it at every boot), or make COM2 a pty port (brisko edit COM2 --device pty)";
  const auto status = AskHubStatus((world.rig.portsDir() / ".hub.status").string());
  ASSERT_EQ(status.outcome, StatusOutcome::Answered) << status.reason;
  EXPECT_EQ(status.document.leftOut, (std::vector<LeftOutBridge>{{2, "COM2", reason}}));
  ASSERT_EQ(status.document.bridges.size(), 1U);
  EXPECT_EQ(status.document.bridges[0].port, "COM1");
  EXPECT_NE(world.hub->Stderr().find("COM2: " + reason + "; bridge left out"), std::string::npos)
      << world.hub->Stderr();
  EXPECT_NE(FileText(world.rig.stateDir() / "ports.log").find("COM2: " + reason + "; the port is not kept"),
            std::string::npos);
  world.Exchange(7);
  StopWithSigterm(world);
}

// The keeper ends when its socket goes (with its folder, at the end of the
// session): nobody could reach it any more. Its links go with it.
TEST(PortKeeper, EndsWhenItsSocketIsRemoved) {
  World world;
  const ProcessGuard keeper(KeeperPid(world.rig));
  ASSERT_GT(keeper.pid(), 0);
  fs::remove(world.rig.portsDir() / std::string(ports::kKeeperSocketName));
  EXPECT_TRUE(WaitUntil([&] { return !keeper.Running(); }));
  EXPECT_EQ(HubRig::Listing(world.rig.portsDir()), std::vector<std::string>{}) << "its ports and its lock are gone";
}

}  // namespace
}  // namespace brisko::hub::test
