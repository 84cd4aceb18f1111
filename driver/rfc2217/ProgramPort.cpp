#include "ProgramPort.h"

#include <sys/ioctl.h>

namespace brisko::rfc2217 {

PortSettings SettingsOf(const termios& mode, std::uint32_t baud, const LineFormat& line) {
  PortSettings settings;
  settings.baud = baud;
  settings.stopBits = (mode.c_cflag & CSTOPB) != 0 ? StopBits::Two : StopBits::One;
  if ((mode.c_cflag & CRTSCTS) != 0) {
    settings.flow = FlowControl::RtsCts;
  } else if ((mode.c_iflag & (IXON | IXOFF)) != 0) {
    settings.flow = FlowControl::XonXoff;
  } else {
    settings.flow = FlowControl::None;
  }
  settings.line = line;
  return settings;
}

std::optional<Purge> PurgeOf(std::uint8_t status) {
  const bool input = (status & TIOCPKT_FLUSHREAD) != 0;
  const bool output = (status & TIOCPKT_FLUSHWRITE) != 0;
  if (input && output) return Purge::Both;
  if (input) return Purge::Receive;
  if (output) return Purge::Transmit;
  return std::nullopt;
}

}  // namespace brisko::rfc2217
