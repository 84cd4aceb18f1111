/*
 * Joins the program's port to a Telnet stream toward the server and turns what comes back into log
 * lines. Changes of settings, lines, break and flushes reach the Telnet stream together with the
 * count of program bytes still pending, which fixes their place among those bytes. On a
 * pseudo-terminal the changes start from a packet status byte in OnStatus; on the other kind of
 * port the owner calls the same methods directly. The Telnet stream reports back through the
 * callbacks bound in the private constructor, and flags kept per bridge or per connection decide
 * which reports are logged.
 */
#include "Rfc2217Stage.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <utility>

#include "ProgramPort.h"
#include "ServerWords.h"
#include "TerminalRate.h"

namespace brisko::hub {

std::string WithinAnswerBound() { return " within " + std::to_string(rfc2217::Requests::kAnswerBound.count()) + " s"; }

std::string NoComPortAnswer() { return "no answer to the COM port option" + WithinAnswerBound(); }

// Both public constructors delegate here and set programSide_ afterwards. The callbacks hold
// `this`, so the stage has to stay where it was built. `alarm_` is declared before `telnet_`,
// which takes a reference to it.
Rfc2217Stage::Rfc2217Stage(asio::io_context& io, ByteStream& connection, Hooks hooks)
    : hooks_(std::move(hooks)),
      alarm_(io),
      telnet_(connection, alarm_,
              {[this](rfc2217::ComPortStatus status) { OnSettled(status); },
               [this](const rfc2217::ComPortCommand& command) { OnGaveUp(command); },
               [this](std::uint8_t option) {
                 hooks_.say("the server keeps asking for Telnet option " + std::to_string(option) +
                            " after its answers: no longer answered");
               },
               [this](std::string_view bytes) { OnSpoke(bytes); },
               [this](std::uint8_t state) {
                 if (hooks_.modemState) hooks_.modemState(state);
               }}) {}

Rfc2217Stage::Rfc2217Stage(asio::io_context& io, DescriptorStream& master, ByteStream& connection,
                           const std::string& portName, const LineFormat& line, Hooks hooks)
    : Rfc2217Stage(io, connection, std::move(hooks)) {
  // ProgramSettings() reads both master_ and line_, so they are set before it is called below.
  master_ = &master;
  line_ = line;
  programSide_ = &packets_.emplace(master, portName, [this](std::uint8_t status) { OnStatus(status); });
  // The port's settings from the start, for the first connection to send
  // even when no program has set any yet. No connection is open, and the
  // pumps are not there yet.
  if (const auto settings = ProgramSettings()) Pass(*settings, 0);
}

Rfc2217Stage::Rfc2217Stage(asio::io_context& io, ByteStream& port, ByteStream& connection, Hooks hooks)
    : Rfc2217Stage(io, connection, std::move(hooks)) {
  programSide_ = &port;
}

// The pending count is taken at the moment of the call, so a caller passes a change on before it
// takes further program bytes.
void Rfc2217Stage::Configure(const rfc2217::PortSettings& settings) { Pass(settings, hooks_.pendingToServer()); }

void Rfc2217Stage::Pass(const rfc2217::PortSettings& settings, std::size_t pending) {
  // A rate of 0 hangs a modem up; to a server it would ask for the current
  // rate instead of setting one.
  if (settings.baud != 0) telnet_.Configure(settings, pending);
}

// DTR, RTS and break go out as one set, and lines_ remembers the part that a call does not touch:
// after Break(true), SetLines(TIOCM_DTR) passes DTR on, RTS off and the break still on.
void Rfc2217Stage::SetLines(int programOutputs) {
  lines_.dtr = (programOutputs & TIOCM_DTR) != 0;
  lines_.rts = (programOutputs & TIOCM_RTS) != 0;
  telnet_.SetLines(lines_, hooks_.pendingToServer());
}

void Rfc2217Stage::Break(bool on) {
  lines_.breakOn = on;
  telnet_.SetLines(lines_, hooks_.pendingToServer());
}

void Rfc2217Stage::Purge(rfc2217::Purge what) { telnet_.Purge(what, hooks_.pendingToServer()); }

// Clears what counts per connection before the stream opens, so that its reports are judged as
// those of the new connection. toldRefused_, toldUnanswered_ and words_ are kept: a reconnect
// repeats neither those two messages nor an unchanged banner.
void Rfc2217Stage::Connected() {
  toldGivenUp_.reset();
  unansweredHere_ = false;
  telnet_.Open();
}

// A snapshot for the status. The words are the stage's own and stay from an earlier connection
// until the server says something else; the other values are read from the Telnet client at each
// call.
RemoteStatus Rfc2217Stage::remote() const {
  const rfc2217::Client& client = telnet_.client();
  return {client.comPort(),
          client.server().applied(),
          client.server().modemState(),
          client.server().lineState(),
          client.server().suspended(),
          words_};
}

// One status byte can carry several flags, so the two parts are not alternatives: a byte with both
// TIOCPKT_IOCTL and a flush flag passes the settings on first and the flush after them.
void Rfc2217Stage::OnStatus(std::uint8_t status) {
  // A change of IXON shows as DOSTOP or NOSTOP, even without EXTPROC.
  if ((status & (TIOCPKT_IOCTL | TIOCPKT_DOSTOP | TIOCPKT_NOSTOP)) != 0) {
    // A failure here is only logged: the settings of this change are still read and passed on.
    if (const std::error_code error = packets_->KeepWatching()) {
      hooks_.say("cannot keep watching the port's settings: " + error.message());
    }
    if (const auto settings = ProgramSettings()) Configure(*settings);
  }
  if (const std::optional<rfc2217::Purge> purge = rfc2217::PurgeOf(status)) Purge(*purge);
}

std::optional<rfc2217::PortSettings> Rfc2217Stage::ProgramSettings() const {
  termios mode{};
  const std::optional<std::uint32_t> rate = TerminalRate(master_->fd());
  // When either the mode or the rate cannot be read, nothing is returned and the callers send
  // nothing, rather than settings that are half known.
  if (::tcgetattr(master_->fd(), &mode) != 0 || !rate) return std::nullopt;
  return rfc2217::SettingsOf(mode, *rate, line_);
}

// The order of the operands matters: each std::exchange runs only when the status before it
// matches, so a flag changes on its own status alone. Unanswered and then Agreed on one connection
// logs two lines; the same on the next connection logs only the late agreement, because
// toldUnanswered_ is set by then.
void Rfc2217Stage::OnSettled(rfc2217::ComPortStatus status) {
  // Late is of this connection: the silence of an earlier one says nothing of it.
  if (status == rfc2217::ComPortStatus::Agreed && std::exchange(unansweredHere_, false)) {
    hooks_.say("the server agreed to RFC 2217 late: the port's settings go to it now");
  }
  if (status == rfc2217::ComPortStatus::Unanswered) unansweredHere_ = true;
  if (status == rfc2217::ComPortStatus::Unanswered && !std::exchange(toldUnanswered_, true)) {
    hooks_.say(std::string(kNotRfc2217) + ": " + NoComPortAnswer() +
               "; the bridge relays the data alone (a raw server wants --protocol raw)");
  }
  if (status != rfc2217::ComPortStatus::Refused || std::exchange(toldRefused_, true)) return;
  hooks_.say(
      "the server refused RFC 2217 (the COM port option): its serial line keeps its own settings, "
      "and the bridge relays the data alone");
}

// Commands are told apart by code alone: once one is logged, another with the same code but a
// different value stays silent until Connected() clears the set.
void Rfc2217Stage::OnGaveUp(const rfc2217::ComPortCommand& command) {
  const auto code = static_cast<std::size_t>(command.code);
  if (toldGivenUp_.test(code)) return;
  toldGivenUp_.set(code);
  hooks_.say("the server did not answer " + rfc2217::CommandText(command) + WithinAnswerBound() +
             " (or answered another value): given up");
}

// Only the latest words are compared, so a repeated banner is logged once, while A, B, A gives
// three lines. Bytes without a letter or digit come back empty and leave the earlier words in
// place.
void Rfc2217Stage::OnSpoke(std::string_view bytes) {
  std::string words = ServerWords(bytes);
  if (words.empty() || words == words_) return;
  words_ = std::move(words);
  hooks_.say("the server said: \"" + words_ + "\"");
}

}  // namespace brisko::hub
