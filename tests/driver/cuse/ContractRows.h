#pragma once
// The rows of the serial-port contract that a program checks on its own
// side, and their checks, shared by the device's tests (which also play its
// hub side) and the tests of a bridge's port (whose far side is the real hub).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "KernelTermios.h"
#include "UniqueFd.h"

namespace brisko::cuse::contract {

struct TermiosCase {
  const char* name;
  tcflag_t cflag;
  tcflag_t iflag;
  speed_t speed;
};

inline constexpr std::array<TermiosCase, 9> kTermiosRows{{{"cs5_no_parity", CS5, 0, B110},
                                                          {"cs6_odd", CS6 | PARENB | PARODD, 0, B300},
                                                          {"cs7_even", CS7 | PARENB, 0, B9600},
                                                          {"cs7_mark", CS7 | PARENB | PARODD | CMSPAR, 0, B19200},
                                                          {"cs8_space", CS8 | PARENB | CMSPAR, 0, B38400},
                                                          {"cs8_two_stop_bits", CS8 | CSTOPB, 0, B115200},
                                                          {"rts_cts", CS8 | CRTSCTS, 0, B460800},
                                                          {"xon_xoff", CS8, IXON | IXOFF, B57600},
                                                          {"fastest_code", CS8, 0, B4000000}}};

// `set` made raw with the row's line format, flow control and rate; what
// cfsetspeed answered.
inline int ApplyRow(const TermiosCase& row, termios& set) {
  ::cfmakeraw(&set);
  set.c_cflag = (set.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)) | row.cflag | CREAD | CLOCAL;
  set.c_iflag = row.iflag;
  set.c_cc[VMIN] = 3;
  set.c_cc[VTIME] = 9;
  return ::cfsetspeed(&set, row.speed);
}

// `got`, read back after `set` was set, is the same in every field a
// program sets.
inline void ExpectAsSet(const termios& set, const termios& got) {
  EXPECT_EQ(set.c_cflag, got.c_cflag);
  EXPECT_EQ(set.c_iflag, got.c_iflag);
  EXPECT_EQ(set.c_oflag, got.c_oflag);
  EXPECT_EQ(set.c_lflag, got.c_lflag);
  EXPECT_EQ(0, std::memcmp(set.c_cc, got.c_cc, kKernelControlChars));
}

// The non-blocking `fd` has nothing to read: a read fails with EAGAIN and
// poll does not call it readable.
inline void ExpectNothingToRead(int fd) {
  char byte = 0;
  EXPECT_EQ(-1, ::read(fd, &byte, 1));
  EXPECT_EQ(EAGAIN, errno);
  pollfd none{fd, POLLIN, 0};
  EXPECT_EQ(0, ::poll(&none, 1, 0));
}

// With `fd` open on `path`, TIOCEXCL refuses another open (EBUSY) until
// TIOCNXCL.
inline void ExpectExclusiveUntilCleared(int fd, const std::string& path) {
  const auto openAgain = [&] { return UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)); };
  ASSERT_EQ(0, ::ioctl(fd, TIOCEXCL));
  const UniqueFd refused = openAgain();
  EXPECT_FALSE(refused.valid());
  EXPECT_EQ(EBUSY, errno);
  ASSERT_EQ(0, ::ioctl(fd, TIOCNXCL));
  EXPECT_TRUE(openAgain().valid()) << "cannot open " << path << " again: " << std::strerror(errno);
}

// A change of the program's own lines (DTR, RTS) from DTR alone, except
// for TIOCMSET, which starts from none.
struct LineSetCase {
  const char* name;
  unsigned long request;
  int bits;
  int want;
};

inline constexpr std::array<LineSetCase, 4> kLineSetRows{
    {{"set_rts_only", TIOCMSET, TIOCM_RTS, TIOCM_RTS},
     {"set_ignores_inputs", TIOCMSET, TIOCM_RTS | TIOCM_CTS | TIOCM_CAR, TIOCM_RTS},
     {"bis_adds_rts", TIOCMBIS, TIOCM_RTS, TIOCM_DTR | TIOCM_RTS},
     {"bic_clears_dtr", TIOCMBIC, TIOCM_DTR, 0}}};

// Requests of a tty that a serial port does not serve: ENOTTY.
struct OtherIoctlCase {
  const char* name;
  unsigned long request;
};

// `request` on the open port `fd` fails with ENOTTY, whatever its argument.
inline void ExpectNotServed(int fd, unsigned long request) {
  std::array<char, 256> room{};
  EXPECT_EQ(-1, ::ioctl(fd, request, room.data()));
  EXPECT_EQ(ENOTTY, errno);
}

inline constexpr std::array<OtherIoctlCase, 5> kOtherIoctlRows{{{"get_serial", TIOCGSERIAL},
                                                                {"flow_control", TCXONC},
                                                                {"window_size", TIOCGWINSZ},
                                                                {"process_group", TIOCGPGRP},
                                                                {"made_up", 0x12345678UL}}};

}  // namespace brisko::cuse::contract
