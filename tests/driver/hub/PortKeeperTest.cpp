// A hub that ends in any way, kill -9 included, leaves no way into another
// device: its keeper removes the published ports; the next hub removes what
// a hub killed together with its keeper left; and a starting hub waits the
// moments that a keeper tidies, without taking it for a hub that serves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "FileLock.h"
#include "HubLockFile.h"
#include "HubRig.h"
#include "ProcessGuard.h"
#include "TestServer.h"
#include "UniqueFd.h"

namespace brisko::hub::test {
namespace {

using brisko::test::ProcessGuard;
using brisko::test::WaitUntil;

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

struct Terminal {
  UniqueFd master;
  std::string slave;
};

// A new pseudo-terminal, as a terminal window makes one.
Terminal NewTerminal() {
  Terminal terminal{UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)), {}};
  std::array<char, 64> name{};
  if (!terminal.master.valid() || ::grantpt(terminal.master.get()) != 0 || ::unlockpt(terminal.master.get()) != 0 ||
      ::ptsname_r(terminal.master.get(), name.data(), name.size()) != 0)
    ADD_FAILURE() << "cannot make a pseudo-terminal: " << std::strerror(errno);
  terminal.slave = name.data();
  return terminal;
}

std::string FileText(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

TEST(PortKeeper, KillNineLeavesNoWayIntoTheNextTerminalOfThatNumber) {
  TestServer server(TestServer::Mode::Collect);
  HubRig rig;
  rig.AddBridge(PlainBridge(1, server.port()));
  auto hub = rig.StartHubAndWait("COM1");
  const std::string port = rig.PortPath("COM1");
  ASSERT_TRUE(IsLink(port)) << hub->Stderr();
  const std::string oldTerminal = fs::read_symlink(port).string();
  const auto keepers = ChildrenOf(hub->pid());
  ASSERT_EQ(keepers.size(), 1U) << "the hub has its keeper";
  const ProcessGuard keeper(keepers.front());
  // The stop signals that reach a whole session or service reach the keeper
  // too; it stays for its hub.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::kill(keeper.pid(), signal);

  hub->Signal(SIGKILL);
  ASSERT_EQ(hub->Wait(), -1 - SIGKILL);
  // New terminals at once, as a user opens terminal windows, until one takes the old number.
  std::vector<Terminal> terminals;
  while (terminals.size() < 64 && (terminals.empty() || terminals.back().slave != oldTerminal))
    terminals.push_back(NewTerminal());
  RecordProperty("a_new_terminal_took_the_old_number", terminals.back().slave == oldTerminal ? "yes" : "no");

  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(fs::symlink_status(port)); }, 5s)) << "the keeper removes the port";
  errno = 0;
  const UniqueFd opened(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  const int error = errno;
  EXPECT_FALSE(opened.valid()) << port << " opened "
                               << fs::read_symlink("/proc/self/fd/" + std::to_string(opened.get()));
  EXPECT_TRUE(error == ENOENT || error == ENXIO) << std::strerror(error);
  EXPECT_TRUE(WaitUntil([&] { return !keeper.Running(); })) << "the keeper ends when its work is done";
  EXPECT_NE(FileText(rig.stateDir() / "hub.log").find("COM1: the hub ended without removing its port; removed"),
            std::string::npos);

  auto next = rig.StartHubAndWait("COM1");
  ASSERT_TRUE(IsLink(port)) << "the next hub publishes again\n" << next->Stderr();
  EXPECT_TRUE(fs::read_symlink(port).string().starts_with("/dev/pts/"));
  EXPECT_TRUE(server.WaitConnected(true));
  next->Signal(SIGTERM);
  EXPECT_EQ(next->Wait(), 0) << next->Stderr();
  EXPECT_EQ(HubRig::Listing(rig.portsDir()), std::vector<std::string>{})
      << "the next hub took over the lock file that the killed one left, and removed it";
}

TEST(PortKeeper, LeftoversOfAHubKilledWithItsKeeperGoAtTheNextStart) {
  TestServer server(TestServer::Mode::Collect);
  HubRig rig;
  rig.AddBridge(PlainBridge(1, server.port()));
  rig.AddBridge(PlainBridge(2, server.port()));
  auto hub = rig.StartHubAndWait("COM2");
  ASSERT_TRUE(IsLink(rig.PortPath("COM1")) && IsLink(rig.PortPath("COM2"))) << hub->Stderr();
  const auto keepers = ChildrenOf(hub->pid());
  ASSERT_EQ(keepers.size(), 1U);
  const ProcessGuard keeper(keepers.front());
  ::kill(keeper.pid(), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return !keeper.Running(); }));
  hub->Signal(SIGKILL);
  ASSERT_EQ(hub->Wait(), -1 - SIGKILL);
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(IsLink(rig.PortPath("COM1"))) << "with its keeper gone, nobody tidied";

  // What must stay: a terminal link whose port lock someone holds, a link elsewhere, a file.
  const auto held = FileLock::TryTake((rig.portsDir() / ".COM3.lock").string());
  ASSERT_TRUE(held);
  fs::create_symlink("/dev/pts/0", rig.portsDir() / "COM3");
  fs::create_symlink(rig.stateDir(), rig.portsDir() / "COM4");
  std::ofstream(rig.portsDir() / "notes") << "kept\n";

  rig.ClearBridges();
  rig.AddBridge(PlainBridge(2, server.port()), false);
  auto next = rig.StartHub("next");
  ASSERT_TRUE(WaitUntil([&] { return next->Stderr().find("COM2: published at") != std::string::npos; }))
      << next->Stderr();
  EXPECT_FALSE(fs::exists(fs::symlink_status(rig.PortPath("COM1")))) << next->Stderr();
  EXPECT_NE(next->Stderr().find("COM1: removed the port that the last hub left"), std::string::npos) << next->Stderr();
  EXPECT_TRUE(IsLink(rig.PortPath("COM2")));
  next->Signal(SIGTERM);
  EXPECT_EQ(next->Wait(), 0) << next->Stderr();
  EXPECT_EQ(HubRig::Listing(rig.portsDir()), (std::vector<std::string>{".COM3.lock", "COM3", "COM4", "notes"}));
}

struct TidyCase {
  std::string name;
  // How long the keeper's read lock is held; nullopt: until the hub has given up.
  std::optional<std::chrono::milliseconds> releaseAfter;
};

void PrintTo(const TidyCase& row, std::ostream* out) { *out << row.name; }

class PortKeeperTidying : public testing::TestWithParam<TidyCase> {};

TEST_P(PortKeeperTidying, StartingHubWaitsForItsMoments) {
  TestServer server(TestServer::Mode::Collect);
  HubRig rig;
  rig.AddBridge(PlainBridge(1, server.port()));
  fs::create_directories(rig.portsDir());
  // This process stands in for a keeper: it holds the read lock.
  UniqueFd lock(::open(HubLockPath(rig.portsDir().string()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  struct flock request {};
  request.l_type = F_RDLCK;
  request.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(lock.get(), F_SETLK, &request), 0);

  auto hub = rig.StartHub();
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(IsLink(rig.PortPath("COM1"))) << "nothing is published while the keeper tidies";
  if (!GetParam().releaseAfter) {
    EXPECT_EQ(hub->Wait(10s), 1);
    EXPECT_NE(hub->Stderr().find(rig.portsDir().string() + " is still being tidied after the last hub"),
              std::string::npos)
        << hub->Stderr();
    return;
  }
  std::this_thread::sleep_for(*GetParam().releaseAfter - 200ms);
  lock.Reset();
  EXPECT_TRUE(WaitUntil([&] { return IsLink(rig.PortPath("COM1")); })) << hub->Stderr();
  hub->Signal(SIGTERM);
  EXPECT_EQ(hub->Wait(), 0) << hub->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Locks, PortKeeperTidying,
                         testing::Values(TidyCase{"a_keeper_tidying_for_moments_is_waited_for", 500ms},
                                         TidyCase{"a_lock_held_past_the_wait_is_reported", std::nullopt}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub::test
