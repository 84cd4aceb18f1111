/*
 * Stateless translations between the program's serial state and what the hub or an RFC 2217 server
 * understands; the caller passes in current values and acts on the result.
 */
#include "CuseWiring.h"

#include <sys/ioctl.h>
#include <termios.h>

#include "ProgramPort.h"

namespace brisko::hub {

std::optional<int> ProgramLineOf(TConnectMode signal) {
  switch (signal) {
    case cnDsr:
    case cnDcd:
      return TIOCM_DTR;
    case cnCts:
      return TIOCM_RTS;
    default:
      return std::nullopt;
  }
}

// Everything but TIOCM_RTS reads as "DTR", so pass only a line that ProgramLineOf returned.
const char* ProgramLineName(int line) { return line == TIOCM_RTS ? "RTS" : "DTR"; }

int HubLinesOf(bool connected, std::optional<std::uint8_t> serverModemState) {
  if (!connected) return 0;
  // No notification differs from a notified 0: the first turns DTR and RTS on, the second leaves
  // all off. Notified kDsr | kRi gives TIOCM_DTR | TIOCM_RNG.
  if (!serverModemState) return TIOCM_DTR | TIOCM_RTS;
  namespace modem = rfc2217::modem_state;
  int lines = 0;
  if ((*serverModemState & modem::kDsr) != 0) lines |= TIOCM_DTR;
  if ((*serverModemState & modem::kCts) != 0) lines |= TIOCM_RTS;
  if ((*serverModemState & modem::kRi) != 0) lines |= TIOCM_RNG;
  return lines;
}

rfc2217::PortSettings ServerSettingsOf(const cuse::KernelTermios2& settings) {
  const std::uint32_t cflag = settings.base.c_cflag;
  return rfc2217::SettingsOf(cflag, settings.base.c_iflag, settings.c_ospeed, rfc2217::LineFormatOfMode(cflag));
}

std::optional<rfc2217::Purge> PurgeOfFlush(int queue) {
  switch (queue) {
    case TCIFLUSH:
      return rfc2217::Purge::Receive;
    case TCOFLUSH:
      return rfc2217::Purge::Transmit;
    case TCIOFLUSH:
      return rfc2217::Purge::Both;
    default:
      return std::nullopt;
  }
}

}  // namespace brisko::hub
