/*
 * Translates termios flags and packet-mode status bytes into port settings, a line format or a
 * purge, each function working from its arguments alone.
 */
#include "ProgramPort.h"

#include <sys/ioctl.h>

namespace brisko::rfc2217 {

PortSettings SettingsOf(const termios& mode, std::uint32_t baud, const LineFormat& line) {
  return SettingsOf(mode.c_cflag, mode.c_iflag, baud, line);
}

PortSettings SettingsOf(std::uint32_t cflag, std::uint32_t iflag, std::uint32_t baud, const LineFormat& line) {
  PortSettings settings;
  settings.baud = baud;
  settings.stopBits = (cflag & CSTOPB) != 0 ? StopBits::Two : StopBits::One;
  // RTS/CTS wins when CRTSCTS and IXON are both set, since flow holds one value.
  if ((cflag & CRTSCTS) != 0) {
    settings.flow = FlowControl::RtsCts;
  } else if ((iflag & (IXON | IXOFF)) != 0) {
    settings.flow = FlowControl::XonXoff;
  } else {
    settings.flow = FlowControl::None;
  }
  settings.line = line;
  return settings;
}

LineFormat LineFormatOfMode(std::uint32_t cflag) {
  LineFormat line;
  // CSIZE is a field of several bits, so it is masked and compared whole; CS8 lands in the
  // default.
  switch (cflag & CSIZE) {
    case CS5:
      line.dataBits = 5;
      break;
    case CS6:
      line.dataBits = 6;
      break;
    case CS7:
      line.dataBits = 7;
      break;
    default:
      line.dataBits = 8;
      break;
  }
  const bool odd = (cflag & PARODD) != 0;
  // Without PARENB the other two flags are ignored.
  if ((cflag & PARENB) == 0) {
    line.parity = Parity::None;
  } else if ((cflag & CMSPAR) != 0) {
    line.parity = odd ? Parity::Mark : Parity::Space;
  } else {
    line.parity = odd ? Parity::Odd : Parity::Even;
  }
  return line;
}

std::optional<Purge> PurgeOf(std::uint8_t status) {
  const bool input = (status & TIOCPKT_FLUSHREAD) != 0;
  const bool output = (status & TIOCPKT_FLUSHWRITE) != 0;
  // Tested first, or a flush of both queues would be returned as Receive alone.
  if (input && output) return Purge::Both;
  if (input) return Purge::Receive;
  if (output) return Purge::Transmit;
  return std::nullopt;
}

}  // namespace brisko::rfc2217
