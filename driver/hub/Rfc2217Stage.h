#pragma once
// What an RFC 2217 bridge adds between its pumps and its two sides: the
// server's side spoken in Telnet (TelnetStream), and what joins them: the
// program's settings, flushes, lines and breaks become COM-PORT-OPTION
// commands in their place among the program's bytes.
//
// The program's side is one of two kinds. A pseudo-terminal's master is
// read in packet mode (PacketPort): its settings and flushes come as
// status bytes, and its data size and parity, which a pseudo-terminal
// does not keep, are the bridge's stored line format; it has no lines. A
// port that tells what the program does itself (a CUSE port, whose frames
// carry all of it) is read as it is, and its owner passes each change on
// (Configure, SetLines, Break, Purge) as it reads it, so that the bytes
// read before the change are those the change goes after.
//
// The bridge asks for the streams its pumps use (programSide for the
// program's bytes toward the server, serverSide for the connection both
// ways), and says when a connection opens or ends. Its one timer runs only
// while a request to the server waits for its answer (TelnetStream.h): a
// bridge nobody uses costs nothing.
//
// What the server does wrong is told in the bridge's log once: a refused
// or unanswered option once per bridge, an unanswered command once per
// code and connection, a negotiation loop once per connection.

#include <asio/io_context.hpp>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "DescriptorStream.h"
#include "LineFormat.h"
#include "PacketPort.h"
#include "SteadyAlarm.h"
#include "TelnetStream.h"

namespace brisko::hub {

// Why a server seems not to speak RFC 2217, as the bridge's log and the
// status's hint both tell it: "the server does not speak RFC 2217", and
// that no answer to the COM port option came within the answer bound.
inline constexpr std::string_view kNotRfc2217 = "the server does not speak RFC 2217";
std::string NoComPortAnswer();
// " within <the answer bound> s", as every text about a missing answer says it.
std::string WithinAnswerBound();

// What the device server told of its port, for the status.
struct RemoteStatus {
  rfc2217::ComPortStatus comPort = rfc2217::ComPortStatus::Asked;  // this connection's option
  rfc2217::AppliedSettings applied;                                // as the server answered them
  std::optional<std::uint8_t> modemState;  // CTS, DSR, RI, DCD and their change bits, as last notified
  std::optional<std::uint8_t> lineState;   // errors and break, as last notified
  bool suspended = false;                  // the server holds the program's data back
  std::string words;                       // what it sent before the option was settled, as ServerWords() has it
};

class Rfc2217Stage {
 public:
  struct Hooks {
    // The program's bytes that the pump toward the server holds: taken from
    // the port, not yet written.
    std::function<std::size_t()> pendingToServer;
    std::function<void(const std::string&)> say;  // a line of the bridge's log
    // The server's modem state changed (RemoteStatus::modemState); may be empty.
    std::function<void(std::uint8_t)> modemState = nullptr;
  };

  // A pseudo-terminal port. Throws std::system_error naming `portName`
  // when the master cannot be put in packet mode.
  Rfc2217Stage(asio::io_context& io, DescriptorStream& master, ByteStream& connection, const std::string& portName,
               const LineFormat& line, Hooks hooks);
  // A port that tells its own settings, lines and breaks: `port` must
  // outlive the stage.
  Rfc2217Stage(asio::io_context& io, ByteStream& port, ByteStream& connection, Hooks hooks);

  ByteStream& programSide() { return *programSide_; }
  ByteStream& serverSide() { return telnet_; }

  // What the program did to a port of the second kind, just now: each goes
  // after the program bytes taken before it. Settings with a rate of 0
  // (B0, "hang up") are not passed on.
  void Configure(const rfc2217::PortSettings& settings);
  // The program's TIOCM_DTR and TIOCM_RTS.
  void SetLines(int programOutputs);
  void Break(bool on);
  void Purge(rfc2217::Purge what);

  void Connected();
  void Disconnected() { telnet_.Close(); }

  RemoteStatus remote() const;
  // Someone reads the status (TelnetStream::Watched).
  void Watched() { telnet_.Watched(); }

 private:
  // Passes the program's settings on, unless their rate is 0.
  void Pass(const rfc2217::PortSettings& settings, std::size_t pending);
  void OnStatus(std::uint8_t status);
  // A pseudo-terminal port's settings as it has them now; none when they
  // cannot be read.
  std::optional<rfc2217::PortSettings> ProgramSettings() const;
  void OnSettled(rfc2217::ComPortStatus status);
  void OnGaveUp(const rfc2217::ComPortCommand& command);
  void OnSpoke(std::string_view bytes);

  Rfc2217Stage(asio::io_context& io, ByteStream& connection, Hooks hooks);

  DescriptorStream* master_ = nullptr;  // a pseudo-terminal port's
  LineFormat line_;
  Hooks hooks_;
  std::optional<PacketPort> packets_;  // likewise
  ByteStream* programSide_ = nullptr;
  rfc2217::ProgramLines lines_;
  SteadyAlarm alarm_;
  TelnetStream telnet_;
  bool toldRefused_ = false;
  bool toldUnanswered_ = false;
  bool unansweredHere_ = false;   // the option went unanswered on this connection
  std::bitset<256> toldGivenUp_;  // by code, on this connection
  std::string words_;
};

}  // namespace brisko::hub
