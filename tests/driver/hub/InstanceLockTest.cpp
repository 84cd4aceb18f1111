// A starting hub waits the moments that someone holds the read lock on its
// ports folder's lock file, without taking the holder for a hub that serves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <thread>

#include "HubLockFile.h"
#include "HubRig.h"
#include "ProcessGuard.h"
#include "TestServer.h"
#include "UniqueFd.h"

namespace brisko::hub::test {
namespace {

using brisko::test::WaitUntil;

struct TidyCase {
  std::string name;
  // How long the read lock is held; nullopt: until the hub has given up.
  std::optional<std::chrono::milliseconds> releaseAfter;
};

void PrintTo(const TidyCase& row, std::ostream* out) { *out << row.name; }

class InstanceLockReaders : public testing::TestWithParam<TidyCase> {};

TEST_P(InstanceLockReaders, StartingHubWaitsForItsMoments) {
  TestServer server(TestServer::Mode::Collect);
  HubRig rig;
  rig.AddBridge(PlainBridge(1, server.port()));
  fs::create_directories(rig.portsDir());
  // This process holds the read lock.
  UniqueFd lock(::open(HubLockPath(rig.portsDir().string()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  struct flock request {};
  request.l_type = F_RDLCK;
  request.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(lock.get(), F_SETLK, &request), 0);

  auto hub = rig.StartHub();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(hub->Stderr().find("COM1: published at"), std::string::npos) << "nothing is served meanwhile";
  if (!GetParam().releaseAfter) {
    EXPECT_EQ(hub->Wait(10s), 1);
    EXPECT_NE(hub->Stderr().find(rig.portsDir().string() + " is still being tidied after the last hub"),
              std::string::npos)
        << hub->Stderr();
    return;
  }
  std::this_thread::sleep_for(*GetParam().releaseAfter - 200ms);
  lock.Reset();
  EXPECT_TRUE(WaitUntil([&] { return hub->Stderr().find("COM1: published at") != std::string::npos; }))
      << hub->Stderr();
  hub->Signal(SIGTERM);
  EXPECT_EQ(hub->Wait(), 0) << hub->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Locks, InstanceLockReaders,
                         testing::Values(TidyCase{"a_read_lock_held_for_moments_is_waited_for", 500ms},
                                         TidyCase{"a_lock_held_past_the_wait_is_reported", std::nullopt}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub::test
