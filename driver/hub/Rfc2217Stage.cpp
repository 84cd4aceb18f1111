#include "Rfc2217Stage.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <utility>

#include "ProgramPort.h"
#include "TerminalRate.h"

namespace brisko::hub {

Rfc2217Stage::Rfc2217Stage(DescriptorStream& master, ByteStream& connection, const std::string& portName,
                           const LineFormat& line, Hooks hooks)
    : master_(master),
      line_(line),
      hooks_(std::move(hooks)),
      port_(master, portName, [this](std::uint8_t status) { OnStatus(status); }),
      telnet_(connection, [this](rfc2217::ComPortStatus status) { OnSettled(status); }) {
  // The port's settings from the start, for the first connection to send
  // even when no program has set any yet. No connection is open, and the
  // pumps are not there yet.
  if (const auto settings = ProgramSettings()) telnet_.Configure(*settings, 0);
}

RemoteStatus Rfc2217Stage::remote() const {
  const rfc2217::Client& client = telnet_.client();
  return {client.comPort(), client.server().applied(), client.server().modemState(), client.server().lineState(),
          client.server().suspended()};
}

void Rfc2217Stage::OnStatus(std::uint8_t status) {
  // A change of IXON shows as DOSTOP or NOSTOP, even without EXTPROC.
  if ((status & (TIOCPKT_IOCTL | TIOCPKT_DOSTOP | TIOCPKT_NOSTOP)) != 0) {
    if (const std::error_code error = port_.KeepWatching()) {
      hooks_.say("cannot keep watching the port's settings: " + error.message());
    }
    if (const auto settings = ProgramSettings()) telnet_.Configure(*settings, hooks_.pendingToServer());
  }
  if (const std::optional<rfc2217::Purge> purge = rfc2217::PurgeOf(status)) {
    telnet_.Purge(*purge, hooks_.pendingToServer());
  }
}

std::optional<rfc2217::PortSettings> Rfc2217Stage::ProgramSettings() const {
  termios mode{};
  const std::optional<std::uint32_t> rate = TerminalRate(master_.fd());
  // A rate of 0 hangs a modem up; to a server it would ask for the current
  // rate instead of setting one. Such settings are not passed on.
  if (::tcgetattr(master_.fd(), &mode) != 0 || !rate || *rate == 0) return std::nullopt;
  return rfc2217::SettingsOf(mode, *rate, line_);
}

void Rfc2217Stage::OnSettled(rfc2217::ComPortStatus status) {
  if (status != rfc2217::ComPortStatus::Refused || std::exchange(toldRefused_, true)) return;
  hooks_.say(
      "the server refused RFC 2217 (the COM port option): its serial line keeps its own settings, "
      "and the bridge relays the data alone");
}

}  // namespace brisko::hub
