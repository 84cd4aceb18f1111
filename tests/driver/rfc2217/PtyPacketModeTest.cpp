// What a pseudo-terminal's master learns in packet mode (TIOCPKT) with
// EXTPROC set on the port: the kernel facts that let a hub follow the
// program's settings and flushes without polling. A failure here means the
// kernel changed, not our code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace brisko::rfc2217 {
namespace {

using namespace std::chrono_literals;

// A port as a hub would hold it: the master in packet mode, EXTPROC set
// through the master; `slave` plays the serial program.
class PacketPty {
 public:
  PacketPty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    std::array<char, 64> name{};
    EXPECT_TRUE(master_.valid() && ::grantpt(master()) == 0 && ::unlockpt(master()) == 0 &&
                ::ptsname_r(master(), name.data(), name.size()) == 0);
    termios mode{};
    ::tcgetattr(master(), &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(master(), TCSANOW, &mode);
    int on = 1;
    EXPECT_EQ(::ioctl(master(), TIOCPKT, &on), 0);
    SetExtproc(true);
    slave_.Reset(::open(name.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_TRUE(slave_.valid());
    Reads(1);  // the status of our own change
  }

  int master() const { return master_.get(); }
  int slave() const { return slave_.get(); }
  void CloseSlave() { slave_.Reset(); }

  // The hub's read-modify-write of the port's mode through the master.
  void SetExtproc(bool on) const {
    termios mode{};
    ::tcgetattr(master(), &mode);
    mode.c_lflag = on ? mode.c_lflag | EXTPROC : mode.c_lflag & ~tcflag_t{EXTPROC};
    ::tcsetattr(master(), TCSANOW, &mode);
  }
  bool Extproc() const {
    termios mode{};
    ::tcgetattr(master(), &mode);
    return (mode.c_lflag & EXTPROC) != 0;
  }

  // The program's change of its own mode.
  void Change(const std::function<void(termios&)>& change) const {
    termios mode{};
    ::tcgetattr(slave(), &mode);
    change(mode);
    ::tcsetattr(slave(), TCSANOW, &mode);
  }

  // What the master reads, one text per read ("IOCTL", "FLUSHREAD|FLUSHWRITE",
  // "data AB", "EIO"; data of reads in a row joined), until `expected` reads
  // came (or 5 s passed) and then nothing more for a moment. Status bytes are
  // set at once; data reaches the master through the kernel's flush worker,
  // hence the waits.
  std::vector<std::string> Reads(std::size_t expected) const {
    std::vector<std::string> reads;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      const bool waiting = reads.size() < expected && std::chrono::steady_clock::now() < deadline;
      pollfd watch{master(), POLLIN, 0};
      if (::poll(&watch, 1, waiting ? 20 : 50) <= 0) {
        if (waiting) continue;
        return reads;
      }
      std::array<char, 4096> bytes{};
      const ssize_t count = ::read(master(), bytes.data(), bytes.size());
      if (count < 0) {
        reads.emplace_back(errno == EIO ? "EIO" : "error");
        return reads;
      }
      if (bytes[0] == TIOCPKT_DATA) {
        const std::string data(bytes.data() + 1, static_cast<std::size_t>(count - 1));
        if (!reads.empty() && reads.back().starts_with("data ")) {
          reads.back() += data;
        } else {
          reads.push_back("data " + data);
        }
      } else {
        reads.push_back(Status(static_cast<unsigned char>(bytes[0])) + (count > 1 ? " and more" : ""));
      }
    }
  }

  // Waits until the program's bytes are in the master's reach, unread.
  void WaitReadable() const {
    pollfd watch{master(), POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 5000), 1);
  }

 private:
  static std::string Status(unsigned char status) {
    static constexpr std::array<std::pair<unsigned char, const char*>, 7> kNames{{{TIOCPKT_FLUSHREAD, "FLUSHREAD"},
                                                                                  {TIOCPKT_FLUSHWRITE, "FLUSHWRITE"},
                                                                                  {TIOCPKT_STOP, "STOP"},
                                                                                  {TIOCPKT_START, "START"},
                                                                                  {TIOCPKT_NOSTOP, "NOSTOP"},
                                                                                  {TIOCPKT_DOSTOP, "DOSTOP"},
                                                                                  {TIOCPKT_IOCTL, "IOCTL"}}};
    std::string text;
    for (const auto& [bit, name] : kNames) {
      if ((status & bit) != 0) text += (text.empty() ? "" : "|") + std::string(name);
    }
    return text;
  }

  UniqueFd master_;
  UniqueFd slave_;
};

struct PacketCase {
  std::string name;
  std::function<void(PacketPty&)> program;  // what the program (and the hub) do
  std::vector<std::string> reads;           // what the master reads afterwards
  bool extprocAfter = true;
};

void PrintTo(const PacketCase& row, std::ostream* out) { *out << row.name; }

class PtyPacketModeTest : public testing::TestWithParam<PacketCase> {};

TEST_P(PtyPacketModeTest, TheMasterReads) {
  const PacketCase& row = GetParam();
  PacketPty pty;
  row.program(pty);
  EXPECT_EQ(pty.Reads(row.reads.size()), row.reads);
  EXPECT_EQ(pty.Extproc(), row.extprocAfter);
}

void Write(int fd, const std::string& bytes) { EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), std::ssize(bytes)); }

INSTANTIATE_TEST_SUITE_P(
    Rows, PtyPacketModeTest,
    testing::Values(
        PacketCase{
            "speed_change", [](PacketPty& p) { p.Change([](termios& m) { ::cfsetspeed(&m, B19200); }); }, {"IOCTL"}},
        PacketCase{"two_stop_bits", [](PacketPty& p) { p.Change([](termios& m) { m.c_cflag |= CSTOPB; }); }, {"IOCTL"}},
        PacketCase{"rts_cts", [](PacketPty& p) { p.Change([](termios& m) { m.c_cflag |= CRTSCTS; }); }, {"IOCTL"}},
        PacketCase{"unchanged_mode_set_again", [](PacketPty& p) { p.Change([](termios&) {}); }, {"IOCTL"}},
        PacketCase{"xon_xoff_on",
                   [](PacketPty& p) { p.Change([](termios& m) { m.c_iflag |= IXON | IXOFF; }); },
                   {"DOSTOP|IOCTL"}},
        PacketCase{"changes_unread_merge_into_one_status",
                   [](PacketPty& p) {
                     p.Change([](termios& m) { m.c_iflag |= IXON; });
                     p.Change([](termios& m) { m.c_iflag &= ~tcflag_t{IXON}; });
                   },
                   {"NOSTOP|IOCTL"}},
        PacketCase{"cfmakeraw_keeps_extproc",
                   [](PacketPty& p) {
                     p.Change([](termios& m) {
                       ::cfmakeraw(&m);
                       ::cfsetspeed(&m, B115200);
                     });
                   },
                   {"IOCTL"}},
        PacketCase{"input_flush", [](PacketPty& p) { ::tcflush(p.slave(), TCIFLUSH); }, {"FLUSHREAD"}},
        PacketCase{"output_flush", [](PacketPty& p) { ::tcflush(p.slave(), TCOFLUSH); }, {"FLUSHWRITE"}},
        PacketCase{"both_flushed", [](PacketPty& p) { ::tcflush(p.slave(), TCIOFLUSH); }, {"FLUSHREAD|FLUSHWRITE"}},
        // It drops only bytes still on their way to the master's buffer.
        PacketCase{"output_flush_keeps_bytes_the_master_could_read_already",
                   [](PacketPty& p) {
                     Write(p.slave(), "QQ");
                     p.WaitReadable();
                     ::tcflush(p.slave(), TCOFLUSH);
                   },
                   {"FLUSHWRITE", "data QQ"}},
        PacketCase{"status_comes_before_data_written_before_the_change",
                   [](PacketPty& p) {
                     Write(p.slave(), "AAAA");
                     p.WaitReadable();
                     p.Change([](termios& m) { ::cfsetspeed(&m, B1200); });
                   },
                   {"IOCTL", "data AAAA"}},
        PacketCase{"program_clearing_extproc_is_reported_once_then_nothing",
                   [](PacketPty& p) {
                     p.Change([](termios& m) { m.c_lflag = 0; });
                     EXPECT_EQ(p.Reads(1), std::vector<std::string>{"IOCTL"});
                     p.Change([](termios& m) { ::cfsetspeed(&m, B2400); });
                   },
                   {},
                   false},
        PacketCase{"extproc_set_again_by_the_hub_reports_again",
                   [](PacketPty& p) {
                     p.Change([](termios& m) { m.c_lflag = 0; });
                     p.Reads(1);
                     p.SetExtproc(true);
                     EXPECT_EQ(p.Reads(1), std::vector<std::string>{"IOCTL"}) << "the hub's own change";
                     p.Change([](termios& m) { ::cfsetspeed(&m, B4800); });
                   },
                   {"IOCTL"}},
        PacketCase{"hubs_own_flush_not_reported", [](PacketPty& p) { ::tcflush(p.master(), TCIOFLUSH); }, {}},
        PacketCase{"drain_and_break_not_reported",
                   [](PacketPty& p) {
                     ::tcdrain(p.slave());
                     ::tcsendbreak(p.slave(), 0);
                   },
                   {}},
        PacketCase{"last_close_after_a_change_reads_the_status_then_eio",
                   [](PacketPty& p) {
                     p.Change([](termios& m) { ::cfsetspeed(&m, B300); });
                     p.CloseSlave();
                   },
                   {"IOCTL", "EIO"}}),
    [](const auto& row) { return row.param.name; });

// Reads `count` data bytes (or what came within 5 s); `packet`: strip the
// status byte of each read.
std::string ReadFor(int fd, std::size_t count, bool packet) {
  std::string received;
  std::array<char, 512> bytes{};
  for (const auto deadline = std::chrono::steady_clock::now() + 5s;
       received.size() < count && std::chrono::steady_clock::now() < deadline;) {
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, 20) <= 0) continue;
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    if (got > 0 && (!packet || bytes[0] == TIOCPKT_DATA)) {
      const std::size_t skip = packet ? 1 : 0;
      received.append(bytes.data() + skip, static_cast<std::size_t>(got) - skip);
    }
  }
  return received;
}

struct DataCase {
  std::string name;
  bool extproc;
  tcflag_t iflag;
  std::size_t towardProgram;  // of the 256 byte values written by the master
};

class PtyPacketModeDataTest : public testing::TestWithParam<DataCase> {};

// In raw mode EXTPROC changes nothing for the data, except that the line
// discipline leaves XON/XOFF to the "external" side: with IXON the program
// then receives them as data instead of its output being stopped.
TEST_P(PtyPacketModeDataTest, EveryByteValue) {
  const DataCase& row = GetParam();
  PacketPty pty;
  pty.SetExtproc(row.extproc);
  pty.Change([&](termios& mode) {
    ::cfmakeraw(&mode);
    mode.c_iflag |= row.iflag;
  });
  pty.Reads(1);
  std::string all;
  for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));

  Write(pty.master(), all);
  const std::string received = ReadFor(pty.slave(), row.towardProgram, false);
  EXPECT_EQ(received.size(), row.towardProgram);
  if (row.towardProgram == all.size()) {
    EXPECT_EQ(received, all);
    Write(pty.slave(), all);
    EXPECT_EQ(ReadFor(pty.master(), all.size(), true), all);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PtyPacketModeDataTest,
                         testing::Values(DataCase{"raw_with_extproc", true, 0, 256},
                                         DataCase{"raw_with_extproc_and_xon_xoff", true, IXON | IXOFF, 256},
                                         DataCase{"raw_with_xon_xoff_without_extproc_loses_them", false, IXON, 254}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::rfc2217
