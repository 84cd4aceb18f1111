#include "CuseWiring.h"

#include <sys/ioctl.h>

#include "ComPort.h"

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

int HubLinesOf(bool connected, std::optional<std::uint8_t> serverModemState) {
  if (!connected) return 0;
  if (!serverModemState) return TIOCM_DTR | TIOCM_RTS;
  namespace modem = rfc2217::modem_state;
  int lines = 0;
  if ((*serverModemState & modem::kDsr) != 0) lines |= TIOCM_DTR;
  if ((*serverModemState & modem::kCts) != 0) lines |= TIOCM_RTS;
  if ((*serverModemState & modem::kRi) != 0) lines |= TIOCM_RNG;
  return lines;
}

}  // namespace brisko::hub
