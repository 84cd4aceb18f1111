#pragma once
// The rows of the serial-port contract that a program checks on its own
// side, shared by the device's tests (which also play its hub side) and the
// tests of a bridge's port (whose far side is the real hub).

#include <sys/ioctl.h>
#include <termios.h>

#include <array>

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

inline constexpr std::array<OtherIoctlCase, 5> kOtherIoctlRows{{{"get_serial", TIOCGSERIAL},
                                                                {"flow_control", TCXONC},
                                                                {"window_size", TIOCGWINSZ},
                                                                {"process_group", TIOCGPGRP},
                                                                {"made_up", 0x12345678UL}}};

}  // namespace brisko::cuse::contract
