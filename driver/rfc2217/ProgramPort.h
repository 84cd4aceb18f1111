#pragma once
// What a serial program does to its pseudo-terminal, as the device server
// should see it.
//
// The hub learns of it from the master in packet mode with EXTPROC set on
// the port: each tcsetattr the program makes is a TIOCPKT_IOCTL status
// byte (its values then read with tcgetattr), each tcflush a
// TIOCPKT_FLUSHREAD / TIOCPKT_FLUSHWRITE status byte. The kernel facts
// behind this, and their limits, are checked in PtyPacketModeTest.

#include <termios.h>

#include <cstdint>
#include <optional>

#include "ComPort.h"
#include "PortSettings.h"

namespace brisko::rfc2217 {

// The settings `mode` asks for, at `baud` bits per second and with the
// bridge's stored `line` format. The rate is the caller's: glibc reads a
// speed constant from termios, and a rate set with BOTHER (pyserial does
// so for 250000) shows as a number only through TCGETS2. CSTOPB means two stop bits; CRTSCTS means
// RTS/CTS, else IXON or IXOFF means XON/XOFF.
PortSettings SettingsOf(const termios& mode, std::uint32_t baud, const LineFormat& line);
// The same from the mode's control and input flags alone: a port that is
// not a pseudo-terminal (a CUSE port) carries the kernel's own termios,
// whose flags have the same values as those of <termios.h>.
PortSettings SettingsOf(std::uint32_t cflag, std::uint32_t iflag, std::uint32_t baud, const LineFormat& line);

// The data size and parity that a mode's control flags ask for: CSIZE,
// PARENB, PARODD and CMSPAR (mark when odd, space when even). For a port
// that keeps them, where a pseudo-terminal does not.
LineFormat LineFormatOfMode(std::uint32_t cflag);

// The purge that a packet-mode `status` byte asks for, if any. A program
// that empties its input (TCIFLUSH, FLUSHREAD) wants no stale bytes from
// the device: the server's receive buffer; one that empties its output
// (TCOFLUSH, FLUSHWRITE), the server's transmit buffer.
std::optional<Purge> PurgeOf(std::uint8_t status);

}  // namespace brisko::rfc2217
