// When a read tells the pump that the descriptor is empty for now: after a
// short read, and after a whole pty read that left nothing behind, the pump
// waits for readiness instead of reading on; a read of an empty master
// would wait inside the kernel and hold up every other bridge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "DescriptorStream.h"
#include "ProcessGuard.h"
#include "PtyPort.h"
#include "RawPty.h"
#include "UniqueFd.h"

namespace brisko::hub {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kAsked = 16384;

// Waits until the master's line discipline holds `count` bytes: the
// kernel's worker moves the program's bytes there a little later.
bool MasterHolds(DescriptorStream& master, int count) {
  return test::WaitUntil(
      [&] {
        int queued = -1;
        return ::ioctl(master.fd(), FIONREAD, &queued) == 0 && queued == count;
      },
      5s);
}

struct PtyReadCase {
  const char* name;
  std::size_t written;  // by the program, all of it in the line discipline before the read
};

void PrintTo(const PtyReadCase& row, std::ostream* out) { *out << row.name; }

class PtyMasterRead : public testing::TestWithParam<PtyReadCase> {};

TEST_P(PtyMasterRead, ReportsTheMasterEmptyOnceItGaveAllItHeld) {
  asio::io_context io;
  PtyPort port(io, "COM1", OpenRawPty("COM1", 9600), 9600);
  const UniqueFd program(::open(port.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(program.valid());
  const std::vector<std::byte> sent(GetParam().written, std::byte{0x5a});
  ASSERT_EQ(::write(program.get(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ASSERT_TRUE(MasterHolds(port.master(), static_cast<int>(sent.size())));

  std::vector<std::byte> into(kAsked);
  const Transfer got = port.master().Read(into);

  EXPECT_EQ(got.bytes, sent.size());
  EXPECT_TRUE(got.mustWait) << "nothing is left, so reading on would wait in the kernel";
  EXPECT_FALSE(got.ended);
}

INSTANTIATE_TEST_SUITE_P(Reads, PtyMasterRead,
                         testing::Values(PtyReadCase{"a_short_request", 100},
                                         PtyReadCase{"a_whole_line_discipline", PtyPort::kWholeMasterRead}),
                         [](const auto& row) { return std::string(row.param.name); });

// A socket returns all it holds: a read that fills the caller's buffer
// leaves the rest for the next read at once.
TEST(SocketRead, ReadsOnAfterFillingTheBufferAndWaitsOnceEmpty) {
  asio::io_context io;
  std::array<int, 2> ends{};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
  const UniqueFd peer(ends[1]);
  DescriptorStream stream(io);
  ASSERT_FALSE(stream.Assign(ends[0]));
  const std::vector<std::byte> sent(300, std::byte{0x33});
  ASSERT_EQ(::write(peer.get(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));

  std::vector<std::byte> into(200);
  const Transfer first = stream.Read(into);
  EXPECT_EQ(first.bytes, 200U);
  EXPECT_FALSE(first.mustWait);
  const Transfer second = stream.Read(into);
  EXPECT_EQ(second.bytes, 100U);
  EXPECT_TRUE(second.mustWait);
}

}  // namespace
}  // namespace brisko::hub
