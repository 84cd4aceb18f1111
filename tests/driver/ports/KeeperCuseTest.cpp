// A cuse port of the real keeper (brisko-ports) and its privileged step,
// with a real device: needs a kernel with CUSE, so scripts/run-vm-tests.sh
// runs it in a VM; elsewhere it skips. The test plays a program on the
// device and a hub that borrows the port through KeeperClient.
//
// What it must show: the port's link leads to /dev/brisko-<uid>-<port>;
// what the program writes while no hub holds the port is dropped, counted
// for the next hub and acknowledged (tcdrain and TIOCOUTQ do not wait for a
// hub); a hub that takes the port and asks for a report gets the device's
// settings, lines and holders, then moves bytes both ways; the device and
// the program's descriptor survive the hub's connection closing; removing
// the pair removes the link and the device (ENOTCONN for its holder).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "HubEnd.h"
#include "KeeperClient.h"
#include "PairStore.h"
#include "PrivateCuse.h"
#include "ProcessGuard.h"
#include "ProgramRun.h"
#include "StagedInstall.h"

namespace brisko::ports {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

constexpr int kWaitMs = 10000;

class KeeperCuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/dev/cuse", F_OK) != 0) GTEST_SKIP() << "no /dev/cuse here: run in the VM";
    stage_.StageDriverTool(cuse::kCuseOpenProgramName);
    stage_.ApplyEnvironment();
    fs::create_directories(stage_.portsDir());
    fs::permissions(stage_.portsDir(), fs::perms::owner_all);
    SetPairs(true);
    keeper_.emplace(KeeperConnection::Reconciled(stage_.portsDir().string(),
                                                 (stage_.driverDir() / std::string(kKeeperProgramName)).string()));
  }

  void SetPairs(bool withPort) const {
    fs::create_directories(stage_.stateDir() / "brisko");
    pairs::PairStore((stage_.stateDir() / "brisko" / "pairs").string()).Update([&](std::vector<pairs::PortPair>& kept) {
      kept.clear();
      if (withPort) kept.push_back(pairs::PortPair{1, "COM5", false, 0, 0, PortDevice::Cuse});
    });
  }
  fs::path Link() const { return stage_.portsDir() / "COM5"; }
  static std::string Device() { return "/dev/brisko-" + std::to_string(::getuid()) + "-COM5"; }

  static int ModemLines(int fd) {
    int lines = -1;
    return ::ioctl(fd, TIOCMGET, &lines) == 0 ? lines : -1;
  }
  // The clock ticks of user and system time that process `pid` spends over `span`.
  static long CpuTicksOver(pid_t pid, std::chrono::milliseconds span) {
    const auto ticks = [pid] {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      std::istringstream fields(text.substr(text.rfind(')') + 2));
      std::string field;
      long user = 0;
      long system = 0;
      for (int at = 3; at < 14 && fields >> field; ++at) {
      }
      fields >> user >> system;
      return user + system;
    };
    const long before = ticks();
    std::this_thread::sleep_for(span);
    return ticks() - before;
  }
  static int OutputQueue(int fd) {
    int queued = -1;
    return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
  }
  // The next frame of `type`, passing over what came before it.
  static std::optional<cuse::LinkFrame> Expect(cuse::HubEnd& hub, cuse::FrameType type) {
    while (auto frame = hub.Receive(kWaitMs))
      if (frame->type == type) return frame;
    ADD_FAILURE() << "no frame of type " << static_cast<char>(type);
    return std::nullopt;
  }

  test::StagedInstall stage_;
  std::optional<KeeperConnection> keeper_;
};

TEST_F(KeeperCuseTest, APortKeptFromAddToRemoveDrainedWhileUnlentAndLentForReal) {
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(Link()))) << test::FileText(stage_.stateDir() / "brisko" / "ports.log");
  ASSERT_EQ(fs::read_symlink(Link()).string(), Device());
  UniqueFd program(::open(Link().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(program.valid()) << "cannot open " << Link() << ": " << std::strerror(errno);
  const std::string unrelayed(3000, 'u');
  ASSERT_EQ(::write(program.get(), unrelayed.data(), unrelayed.size()), static_cast<ssize_t>(unrelayed.size()));
  EXPECT_TRUE(WaitUntil([&] { return OutputQueue(program.get()) == 0; })) << "the keeper acknowledges what it drops";
  EXPECT_EQ(::tcdrain(program.get()), 0);

  {
    auto hub = KeeperConnection::Find(stage_.portsDir().string());
    ASSERT_TRUE(hub);
    LentPort lent = hub->Take("COM5", 9600);
    EXPECT_EQ(lent.kind, PortDevice::Cuse);
    EXPECT_EQ(lent.speed, 0U);
    EXPECT_EQ(lent.dropped, unrelayed.size()) << "counted \"no hub\" for this hub";
    EXPECT_EQ(lent.devicePath, Device());
    cuse::HubEnd end(std::move(lent.fd));
    end.RequestReport();
    ASSERT_TRUE(Expect(end, cuse::FrameType::Settings));
    const auto lines = end.Receive(kWaitMs);
    const auto holders = end.Receive(kWaitMs);
    ASSERT_TRUE(lines && holders);
    EXPECT_EQ(lines->type, cuse::FrameType::Lines);
    EXPECT_EQ(cuse::FrameNumber(*lines), static_cast<std::uint64_t>(TIOCM_DTR | TIOCM_RTS)) << "raised at the open";
    EXPECT_EQ(holders->type, cuse::FrameType::Holders);
    EXPECT_EQ(cuse::FrameNumber(*holders), 1U);

    ASSERT_EQ(::write(program.get(), "ping", 4), 4);
    const auto up = Expect(end, cuse::FrameType::Data);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->payload, "ping");
    EXPECT_EQ(OutputQueue(program.get()), 4) << "not yet acknowledged by the hub";
    end.Acknowledge(4);
    EXPECT_TRUE(WaitUntil([&] { return OutputQueue(program.get()) == 0; }));
    end.SendData("pong");
    std::array<char, 8> down{};
    ASSERT_EQ(::read(program.get(), down.data(), down.size()), 4);
    EXPECT_EQ(std::string(down.data(), 4), "pong");
    end.SetLines(TIOCM_DTR);
    EXPECT_TRUE(WaitUntil([&] { return (ModemLines(program.get()) & TIOCM_DSR) != 0; }));
  }
  EXPECT_TRUE(WaitUntil([&] { return (ModemLines(program.get()) & (TIOCM_DSR | TIOCM_CAR)) == 0; }))
      << "with no hub, the hub side's lines are off";

  ASSERT_EQ(::write(program.get(), "later", 5), 5);
  EXPECT_TRUE(WaitUntil([&] { return OutputQueue(program.get()) == 0; }))
      << "the keeper reads the port again once the hub's connection closed";
  struct stat device {};
  EXPECT_EQ(::stat(Link().c_str(), &device), 0) << "the device survives the hub";
  const long idle = CpuTicksOver(keeper_->KeeperPid(), std::chrono::milliseconds(500));
  RecordProperty("keeper_cpu_ticks_in_half_a_second_idle_with_the_device_open", std::to_string(idle));
  std::printf("the keeper's CPU over 0.5 s idle with the device open: %ld ticks of %ld per second\n", idle,
              ::sysconf(_SC_CLK_TCK));
  EXPECT_LE(idle, 1) << "the keeper and its device sleep while nothing moves";
  EXPECT_EQ(keeper_->Take("COM5", 9600).dropped, 5U);
  keeper_->GiveBack("COM5");

  SetPairs(false);
  keeper_->Reconcile();
  EXPECT_FALSE(fs::exists(fs::symlink_status(Link()))) << "the link goes with the pair";
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(Device()); })) << "and the device";
  std::array<char, 8> none{};
  EXPECT_EQ(::read(program.get(), none.data(), none.size()), -1);
  EXPECT_EQ(errno, ENOTCONN) << "a program that held it is told the device is gone, not " << std::strerror(errno);
}

}  // namespace
}  // namespace brisko::ports
