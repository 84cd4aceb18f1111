// The keeper's cuse ports over a fake device end: the keeper itself (in
// this process, its loop on a thread of its own) with a device maker that
// makes no kernel device but hands the test the device's end of the link,
// so the test plays the device with frames (LinkFrame.h) on any kernel.
// What it must show: while nobody holds the port, the program's bytes are
// dropped, counted for the next hub and acknowledged; a take lends the
// keeper's own hub end ("lent cuse 0 <dropped> <device>"); a closed
// connection gives it back to the keeper, which sets the hub side's lines
// off; a refusal is told at each take;
// removing the pair removes the link, then the device.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HubEnd.h"
#include "HubLog.h"
#include "KeeperClient.h"
#include "PairStore.h"
#include "PortKeeper.h"
#include "ProcStatus.h"
#include "ProcessGuard.h"
#include "TempFolder.h"

namespace brisko::ports {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

constexpr int kWaitMs = 10000;

// What the fake maker made: each device's end of its link, by port name,
// and which devices are gone.
struct FakeDevices {
  std::mutex mutex;
  std::map<std::string, UniqueFd> ends;
  std::vector<std::string> removed;
  std::string refusal;  // when not empty, every device is refused with it
};

class FakeDevice final : public CuseDevice {
 public:
  FakeDevice(std::string path, std::string port, std::shared_ptr<FakeDevices> devices)
      : path_(std::move(path)), port_(std::move(port)), devices_(std::move(devices)) {}
  ~FakeDevice() override {
    const std::lock_guard lock(devices_->mutex);
    devices_->removed.push_back(port_);
  }
  const std::string& path() const override { return path_; }

 private:
  std::string path_;
  std::string port_;
  std::shared_ptr<FakeDevices> devices_;
};

class KeptCuseTest : public ::testing::Test {
 protected:
  KeptCuseTest() {
    fs::create_directory(ports_);
    fs::permissions(ports_, fs::perms::owner_all);
    fs::create_directory(nodes_);
  }
  ~KeptCuseTest() override {
    if (!running_.joinable()) return;
    // A keeper whose socket is removed ends.
    fs::remove(ports_ / std::string(kKeeperSocketName));
    running_.join();
  }

  void SetPairs(const std::vector<pairs::PortPair>& wanted) const {
    pairs::PairStore(pairsFile_.string()).Update([&](std::vector<pairs::PortPair>& kept) { kept = wanted; });
  }
  static pairs::PortPair Pair(const std::string& name, PortDevice device, unsigned index = 1) {
    pairs::PortPair pair;
    pair.index = index;
    pair.portName = name;
    pair.device = device;
    return pair;
  }

  void StartKeeper() {
    keeper_ = std::make_unique<PortKeeper>(log_, ports_.string(), pairsFile_.string(), [this](asio::io_context&) {
      return [this](const std::string& port, UniqueFd deviceEnd) -> std::unique_ptr<CuseDevice> {
        const std::lock_guard lock(devices_->mutex);
        if (!devices_->refusal.empty()) throw std::runtime_error(devices_->refusal);
        devices_->ends[port] = std::move(deviceEnd);
        return std::make_unique<FakeDevice>(NodeOf(port), port, devices_);
      };
    });
    keeper_->Reconcile();
    running_ = std::thread([this] {
      keeperTask_ = static_cast<pid_t>(::gettid());
      keeper_->Run(0);
    });
  }
  KeeperConnection Connect() const {
    auto keeper = KeeperConnection::Find(ports_.string());
    if (!keeper) throw std::runtime_error("no keeper serves " + ports_.string());
    return std::move(*keeper);
  }

  std::string NodeOf(const std::string& port) const { return (nodes_ / ("brisko-test-" + port)).string(); }
  // The test as the device of `port`.
  cuse::HubEnd Device(const std::string& port) {
    const std::lock_guard lock(devices_->mutex);
    return cuse::HubEnd(std::move(devices_->ends.at(port)));
  }
  bool Removed(const std::string& port) {
    const std::lock_guard lock(devices_->mutex);
    return std::ranges::find(devices_->removed, port) != devices_->removed.end();
  }
  std::optional<std::string> LinkTarget(const std::string& port) const {
    std::error_code error;
    const fs::path target = fs::read_symlink(ports_ / port, error);
    if (error) return std::nullopt;
    return target.string();
  }

  // Why the keeper refuses to lend `port`.
  static std::string Refusal(KeeperConnection& keeper, const std::string& port) {
    try {
      keeper.Take(port, 9600);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "lent";
  }

  // Taken back, the keeper drops the lines that the hub may have left on.
  static void ExpectHubLinesOff(cuse::HubEnd& device) {
    const auto frame = device.Receive(kWaitMs);
    ASSERT_TRUE(frame);
    EXPECT_EQ(cuse::FrameType::Lines, frame->type);
    EXPECT_EQ(0U, cuse::FrameNumber(*frame));
  }

  // The counts of the acknowledgements that reach the device until they add up to `total`.
  static std::uint64_t Acknowledged(cuse::HubEnd& device, std::uint64_t total) {
    std::uint64_t acknowledged = 0;
    while (acknowledged < total) {
      const auto frame = device.Receive(kWaitMs);
      if (!frame) break;
      EXPECT_EQ(cuse::FrameType::Consumed, frame->type) << "the keeper sends nothing else";
      acknowledged += cuse::FrameNumber(*frame);
    }
    return acknowledged;
  }

  test::TempFolder root_{"kept-cuse"};
  fs::path ports_ = root_.path() / "ports";
  fs::path nodes_ = root_.path() / "dev";
  fs::path pairsFile_ = root_.path() / "pairs";
  hub::HubLog log_{(root_.path() / "ports.log").string(), hub::HubLog::kDefaultBound, "brisko-ports"};
  std::shared_ptr<FakeDevices> devices_ = std::make_shared<FakeDevices>();
  // How often the keeper's thread slept: each wake-up for an event ends in one more.
  std::uint64_t KeeperSleeps() const {
    return ProcStatusValue("/proc/self/task/" + std::to_string(keeperTask_.load()) + "/status",
                           "voluntary_ctxt_switches");
  }

  std::unique_ptr<PortKeeper> keeper_;
  std::atomic<pid_t> keeperTask_{0};
  std::thread running_;
};

TEST_F(KeptCuseTest, AnUnlentPortDropsCountsAndAcknowledgesWhatTheProgramWrites) {
  SetPairs({Pair("COM5", PortDevice::Cuse)});
  StartKeeper();
  EXPECT_EQ(LinkTarget("COM5"), NodeOf("COM5")) << "the port's link leads to its device";
  cuse::HubEnd device = Device("COM5");
  device.SendData("hello");
  device.SendData(std::string(cuse::kMaxPayload + 100, 'x'));
  const std::string holders = cuse::EncodeNumberFrame(cuse::FrameType::Holders, 1, 4);
  ASSERT_EQ(::send(device.fd(), holders.data(), holders.size(), 0), static_cast<ssize_t>(holders.size()));
  const std::uint64_t written = 5 + cuse::kMaxPayload + 100;
  EXPECT_EQ(written, Acknowledged(device, written)) << "every byte once, so that tcdrain returns without a hub";

  const LentPort lent = Connect().Take("COM5", 9600);
  EXPECT_EQ(PortDevice::Cuse, lent.kind);
  EXPECT_EQ(0U, lent.speed);
  EXPECT_EQ(written, lent.dropped);
  EXPECT_EQ(NodeOf("COM5"), lent.devicePath);
  EXPECT_TRUE(lent.fd.valid());
}

// A lent port is the hub's alone: the device's frames to the hub never wake the keeper.
TEST_F(KeptCuseTest, FramesToAHubNeverWakeTheKeeper) {
  SetPairs({Pair("COM5", PortDevice::Cuse)});
  StartKeeper();
  cuse::HubEnd device = Device("COM5");
  KeeperConnection hub = Connect();
  cuse::HubEnd relayed(hub.Take("COM5", 9600).fd);
  const std::uint64_t before = KeeperSleeps();
  constexpr std::uint64_t kFrames = 100;
  for (std::uint64_t frame = 0; frame < kFrames; ++frame) {
    device.SendData("x");
    ASSERT_TRUE(relayed.Receive(kWaitMs));
  }
  // Each frame is a new edge on the keeper's end: a keeper still watching it would wake for each.
  EXPECT_LT(KeeperSleeps() - before, kFrames / 10) << "the keeper woke for frames the hub takes";
}

TEST_F(KeptCuseTest, TheKeepersOwnHubEndIsLentAndTakenBackWhenTheConnectionCloses) {
  SetPairs({Pair("COM5", PortDevice::Cuse)});
  StartKeeper();
  cuse::HubEnd device = Device("COM5");
  {
    KeeperConnection hub = Connect();
    LentPort lent = hub.Take("COM5", 115200);
    EXPECT_EQ(0U, lent.dropped);
    cuse::HubEnd relayed(std::move(lent.fd));
    device.SendData("to the hub");
    const auto frame = relayed.Receive(kWaitMs);
    ASSERT_TRUE(frame);
    EXPECT_EQ("to the hub", frame->payload) << "the lent descriptor is the device's link";
    relayed.Acknowledge(4);
    const auto told = device.Receive(kWaitMs);
    ASSERT_TRUE(told);
    EXPECT_EQ(4U, cuse::FrameNumber(*told)) << "the hub's count, and nothing of the keeper's";
    KeeperConnection other = Connect();
    EXPECT_EQ("COM5 is published by another hub", Refusal(other, "COM5"));
  }
  ExpectHubLinesOff(device);
  device.SendData("after");
  EXPECT_EQ(5U, Acknowledged(device, 5)) << "the keeper reads the link again once the hub's connection closed";
  EXPECT_EQ(5U, Connect().Take("COM5", 9600).dropped);
}

TEST_F(KeptCuseTest, APortGivenBackIsReadByTheKeeperAgain) {
  SetPairs({Pair("COM5", PortDevice::Cuse)});
  StartKeeper();
  cuse::HubEnd device = Device("COM5");
  KeeperConnection hub = Connect();
  hub.Take("COM5", 9600);
  hub.GiveBack("COM5");
  ExpectHubLinesOff(device);
  device.SendData("xyz");
  EXPECT_EQ(3U, Acknowledged(device, 3));
  EXPECT_EQ(3U, hub.Take("COM5", 9600).dropped);
}

TEST_F(KeptCuseTest, RemovingThePairRemovesTheLinkAndTheDevice) {
  SetPairs({Pair("COM5", PortDevice::Cuse), Pair("COM6", PortDevice::Pty, 2)});
  StartKeeper();
  ASSERT_TRUE(LinkTarget("COM5"));
  SetPairs({Pair("COM6", PortDevice::Pty, 2)});
  KeeperConnection keeper = Connect();
  keeper.Reconcile();
  EXPECT_FALSE(LinkTarget("COM5"));
  EXPECT_TRUE(Removed("COM5"));
  EXPECT_TRUE(LinkTarget("COM6").value_or("").starts_with("/dev/pts/")) << "the other port stays";
}

TEST_F(KeptCuseTest, APortWhoseKindChangesIsMadeAgainAsItsNewKind) {
  SetPairs({Pair("COM5", PortDevice::Pty)});
  StartKeeper();
  EXPECT_TRUE(LinkTarget("COM5").value_or("").starts_with("/dev/pts/"));
  SetPairs({Pair("COM5", PortDevice::Cuse)});
  KeeperConnection keeper = Connect();
  keeper.Reconcile();
  EXPECT_EQ(LinkTarget("COM5"), NodeOf("COM5"));
  EXPECT_EQ(PortDevice::Cuse, keeper.Take("COM5", 9600).kind);
  SetPairs({Pair("COM5", PortDevice::Pty)});
  keeper.Reconcile();
  EXPECT_TRUE(Removed("COM5"));
  EXPECT_EQ(PortDevice::Pty, keeper.Take("COM5", 9600).kind);
}

TEST_F(KeptCuseTest, ADeviceThatCannotBeMadeIsRefusedAtEachTakeAndTriedAgainAtTheNextReconcile) {
  devices_->refusal = "the kernel has no CUSE (no /dev/cuse): load its cuse module";
  SetPairs({Pair("COM5", PortDevice::Cuse)});
  StartKeeper();
  EXPECT_FALSE(LinkTarget("COM5")) << "nothing is published, not even a pty";
  KeeperConnection keeper = Connect();
  for (int take = 0; take < 2; ++take) EXPECT_EQ(devices_->refusal, Refusal(keeper, "COM5"));
  {
    const std::lock_guard lock(devices_->mutex);
    devices_->refusal.clear();
  }
  keeper.Reconcile();
  EXPECT_EQ(PortDevice::Cuse, keeper.Take("COM5", 9600).kind);
}

}  // namespace
}  // namespace brisko::ports
