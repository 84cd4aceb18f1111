// brisko-port-contract [gtest options] PORT: the serial-port contract from a
// program's side alone, on a port that exists already and whose far side
// sends every byte back and holds the program's DSR and DCD on, such as a
// bridge's CUSE port relayed by the hub to an echoing server
// (tests/vm/bridge_port.py runs it in the VM). The device's own tests
// (CuseSerialDeviceTest.cpp) share its rows and also check the hub side.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>

#include "ContractRows.h"
#include "ProcessGuard.h"
#include "UniqueFd.h"

namespace brisko::cuse {
namespace {

using test::WaitUntil;

// Set by main before the tests run, since each test opens the port by this path.
std::string portPath;

// The upper bound of a single wait. A wait ends as soon as its condition holds, so a long bound
// costs time only when something fails.
constexpr int kWaitMs = 10000;

// Opens the port anew for each test and makes it raw at 115200, so settings left by an earlier
// test, such as the 9600 baud of the drain test, do not carry over.
class PortContract : public ::testing::Test {
 protected:
  static UniqueFd Open(int flags = 0) {
    UniqueFd fd(::open(portPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | flags));
    EXPECT_TRUE(fd.valid()) << "cannot open " << portPath << ": " << std::strerror(errno);
    return fd;
  }
  // Raw at `speed`, 8N1, no flow control.
  static void MakeRaw(int fd, speed_t speed) {
    termios set{};
    ASSERT_EQ(0, ::tcgetattr(fd, &set));
    ::cfmakeraw(&set);
    // cfmakeraw leaves these two flags as they were. CREAD lets the port receive, and CLOCAL keeps
    // the modem lines from deciding whether the port is usable.
    set.c_cflag |= CREAD | CLOCAL;
    ASSERT_EQ(0, ::cfsetspeed(&set, speed));
    ASSERT_EQ(0, ::tcsetattr(fd, TCSANOW, &set)) << std::strerror(errno);
  }
  static int Int(int fd, unsigned long request) {
    // Starts at -1, so that a request that stores nothing cannot pass for a count of zero.
    int value = -1;
    EXPECT_EQ(0, ::ioctl(fd, request, &value)) << std::strerror(errno);
    return value;
  }
  // What comes back within the wait, up to `count` bytes.
  static std::string Read(int fd, std::size_t count) {
    std::string got;
    // The echo may arrive in pieces, so this gathers until `count` bytes are there. A wait that
    // runs out, an error or an end of file stops it early, and the caller's comparison then shows
    // what is lacking. The wait starts afresh for each piece.
    while (got.size() < count) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, kWaitMs) != 1) break;
      std::array<char, 4096> bytes{};
      // Asks for no more than is still lacking, so that bytes beyond `count` stay in the port for
      // a later read.
      const ssize_t n = ::read(fd, bytes.data(), std::min(bytes.size(), count - got.size()));
      if (n <= 0) break;
      got.append(bytes.data(), static_cast<std::size_t>(n));
    }
    return got;
  }
  static void Write(int fd, const std::string& bytes) {
    // The port must take all bytes in one call: a short write fails the test and is not continued.
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size())) << std::strerror(errno);
  }

  void SetUp() override {
    fd_ = Open();
    ASSERT_TRUE(fd_.valid());
    MakeRaw(fd_.get(), B115200);
  }

  UniqueFd fd_;
};

class TermiosReadBack : public PortContract, public ::testing::WithParamInterface<contract::TermiosCase> {};

TEST_P(TermiosReadBack, IsExactlyWhatWasSet) {
  termios set{};
  ASSERT_EQ(0, ::tcgetattr(fd_.get(), &set));
  ASSERT_EQ(0, contract::ApplyRow(GetParam(), set));
  ASSERT_EQ(0, ::tcsetattr(fd_.get(), TCSANOW, &set)) << std::strerror(errno);
  termios got{};
  ASSERT_EQ(0, ::tcgetattr(fd_.get(), &got));
  contract::ExpectAsSet(set, got);
  EXPECT_EQ(GetParam().speed, ::cfgetospeed(&got));
}

INSTANTIATE_TEST_SUITE_P(Rows, TermiosReadBack, ::testing::ValuesIn(contract::kTermiosRows),
                         [](const auto& row) { return std::string(row.param.name); });

class ProgramLines : public PortContract, public ::testing::WithParamInterface<contract::LineSetCase> {};

TEST_P(ProgramLines, ReadBack) {
  // Gives each row a known start. TIOCMSET replaces both lines, so it starts with both off; the
  // other requests start with DTR on and RTS off, which shows what they do to a line that is on
  // and to one that is off.
  const int cleared = 0;
  ASSERT_EQ(0, ::ioctl(fd_.get(), TIOCMSET, &cleared));
  if (GetParam().request != TIOCMSET) {
    const int dtr = TIOCM_DTR;
    ASSERT_EQ(0, ::ioctl(fd_.get(), TIOCMSET, &dtr));
  }
  ASSERT_EQ(0, ::ioctl(fd_.get(), GetParam().request, &GetParam().bits));
  // TIOCMGET also reports the inputs, which the far side drives, so only the program's own two
  // outputs are compared.
  EXPECT_EQ(GetParam().want, Int(fd_.get(), TIOCMGET) & (TIOCM_DTR | TIOCM_RTS));
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramLines, ::testing::ValuesIn(contract::kLineSetRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PortContract, TheFarSidesLinesShowAsDsrAndDcd) {
  EXPECT_TRUE(WaitUntil([&] { return (Int(fd_.get(), TIOCMGET) & (TIOCM_DSR | TIOCM_CAR)) == (TIOCM_DSR | TIOCM_CAR); },
                        std::chrono::milliseconds(kWaitMs)));
}

TEST_F(PortContract, BytesComeBackAndCount) {
  // The port existed before this test and may have counted bytes already, so only the differences
  // count.
  serial_icounter_struct before{};
  ASSERT_EQ(0, ::ioctl(fd_.get(), TIOCGICOUNT, &before));
  Write(fd_.get(), "hello");
  // Reading the echo first makes sure that all five bytes have come in before the second count is
  // taken.
  EXPECT_EQ("hello", Read(fd_.get(), 5));
  serial_icounter_struct after{};
  ASSERT_EQ(0, ::ioctl(fd_.get(), TIOCGICOUNT, &after));
  EXPECT_EQ(5, after.tx - before.tx);
  EXPECT_EQ(5, after.rx - before.rx);
}

TEST_F(PortContract, DrainReturnsOnceTheBytesLeftAtTheProgramsRate) {
  MakeRaw(fd_.get(), B9600);
  // 480 bytes of 10 bits at 9600 baud take half a second to leave.
  const std::string bytes(480, 'd');
  const auto start = std::chrono::steady_clock::now();
  Write(fd_.get(), bytes);
  ASSERT_EQ(0, ::tcdrain(fd_.get())) << std::strerror(errno);
  // Taken before the checks below, so only the write and the drain are timed.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(0, Int(fd_.get(), TIOCOUTQ));
  // A lower bound with 100 ms of slack below the computed 500 ms, so a slow machine does not fail
  // it. At the 115200 baud of SetUp the same 4800 bits would take only about 42 ms, so a rate that
  // did not change would show.
  EXPECT_GE(took, std::chrono::milliseconds(400)) << "tcdrain returned before the bytes could have left";
  EXPECT_EQ(bytes, Read(fd_.get(), bytes.size()));
}

TEST_F(PortContract, BreakIsTakenAndTheBytesAfterItFlow) {
  EXPECT_EQ(0, ::tcsendbreak(fd_.get(), 0)) << std::strerror(errno);
  EXPECT_EQ(0, ::ioctl(fd_.get(), TIOCSBRK)) << std::strerror(errno);
  EXPECT_EQ(0, ::ioctl(fd_.get(), TIOCCBRK)) << std::strerror(errno);
  Write(fd_.get(), "after");
  EXPECT_EQ("after", Read(fd_.get(), 5));
}

TEST_F(PortContract, FlushDiscardsWhatCameBack) {
  Write(fd_.get(), "unread");
  // Waits for the whole echo of six bytes, since a byte that arrived after the flush would make
  // the count below nonzero.
  EXPECT_TRUE(WaitUntil([&] { return Int(fd_.get(), FIONREAD) == 6; }, std::chrono::milliseconds(kWaitMs)));
  ASSERT_EQ(0, ::tcflush(fd_.get(), TCIFLUSH));
  EXPECT_EQ(0, Int(fd_.get(), FIONREAD));
  // 7 is none of the queue selectors TCIFLUSH, TCOFLUSH and TCIOFLUSH, so the request must be
  // refused.
  EXPECT_EQ(-1, ::ioctl(fd_.get(), TCFLSH, 7));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(PortContract, ExclusiveRefusesFurtherOpensUntilCleared) {
  contract::ExpectExclusiveUntilCleared(fd_.get(), portPath);
}

TEST_F(PortContract, NonBlockingReadWaitsInPollForTheAnswer) {
  // A second open beside fd_. It relies on the raw mode SetUp gave the port: in canonical mode a
  // lone "z" without a line end would not become readable.
  UniqueFd quick = Open(O_NONBLOCK);
  contract::ExpectNothingToRead(quick.get());
  pollfd out{quick.get(), POLLOUT, 0};
  EXPECT_EQ(1, ::poll(&out, 1, 0));
  Write(quick.get(), "z");
  pollfd in{quick.get(), POLLIN, 0};
  ASSERT_EQ(1, ::poll(&in, 1, kWaitMs));
  char byte = 0;
  EXPECT_EQ(1, ::read(quick.get(), &byte, 1));
  EXPECT_EQ('z', byte);
}

class OtherIoctls : public PortContract, public ::testing::WithParamInterface<contract::OtherIoctlCase> {};

TEST_P(OtherIoctls, FailWithEnotty) { contract::ExpectNotServed(fd_.get(), GetParam().request); }

INSTANTIATE_TEST_SUITE_P(Rows, OtherIoctls, ::testing::ValuesIn(contract::kOtherIoctlRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brisko::cuse

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has removed the options it knows from argv, so just the program's name and PORT
  // may be left. A usage error exits with 2, apart from the 1 of failed tests.
  if (argc != 2) {
    std::fputs("usage: brisko-port-contract [gtest options] PORT\n", stderr);
    return 2;
  }
  brisko::cuse::portPath = argv[1];
  return RUN_ALL_TESTS();
}
