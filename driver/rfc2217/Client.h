#pragma once
// The client end of one COM-PORT-OPTION connection, without any I/O: the
// caller moves the bytes, this decides what they mean and what to answer.
//
//   Start(out)           on each new connection; send `out` first
//   Receive(bytes, out)  server bytes: data comes back in place, answers in `out`
//   Configure(s, out)    the program's settings, whenever they may have changed
//   SendPurge(what, out) the program emptied a buffer of its port
//
// Everything appended to `out` must reach the server before any program
// byte that comes later, and program bytes pass through Escape() on the
// way (TelnetEscape.h). Settings and purges go out only once the server has
// agreed to COM-PORT-OPTION: settings given before that are sent when it
// agrees, with the notification masks; after a refusal nothing is sent and
// the link carries data alone, which the caller reports (comPort()).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ComPort.h"
#include "Negotiator.h"
#include "PortSettings.h"
#include "ServerState.h"
#include "TelnetDecoder.h"

namespace brisko::rfc2217 {

class Client final : private TelnetDecoder::Handler {
 public:
  // The line-state events worth a notification: errors and breaks. Data
  // ready and the register-empty bits change with every byte.
  static constexpr std::uint8_t kLineStateMask =
      line_state::kBreak | line_state::kFramingError | line_state::kParityError | line_state::kOverrun;
  // Every modem line and its change.
  static constexpr std::uint8_t kModemStateMask = 0xFF;

  // Forgets the previous connection (the program's settings stay, to be
  // sent again) and appends the client's option requests to `out`.
  void Start(std::string& out);

  // Decodes `bytes` from the server in place; returns the count of data
  // bytes, now at the front of `bytes`. Answers go to `out`.
  std::size_t Receive(std::span<char> bytes, std::string& out);

  // Appends the commands for what differs from the settings sent last (all
  // of them the first time on a connection).
  void Configure(const PortSettings& settings, std::string& out);

  void SendPurge(Purge what, std::string& out) const;

  ComPortStatus comPort() const { return negotiator_.comPort(); }
  const Negotiator& negotiator() const { return negotiator_; }
  const ServerState& server() const { return server_; }
  const TelnetDecoder& decoder() const { return decoder_; }

 private:
  void Negotiation(std::uint8_t verb, std::uint8_t option) override;
  void Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;

  TelnetDecoder decoder_;
  Negotiator negotiator_;
  ServerState server_;
  std::optional<PortSettings> wanted_;  // the program's latest
  std::optional<PortSettings> sent_;    // what this connection's server was asked for
  std::string* out_ = nullptr;          // where answers go during Receive()
};

}  // namespace brisko::rfc2217
