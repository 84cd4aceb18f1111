#pragma once
// What the device server reports through COM-PORT-OPTION, kept.
//
// Its answers to the client's settings tell what it applied to the real
// port, which may differ from what was asked (a server that lacks 1.5 stop
// bits, say). Its notifications give the line state (errors, break) and the
// modem state (CTS, DSR, RI, DCD, each with its change bit) as the client's
// masks let through. FLOWCONTROL-SUSPEND asks the client to stop sending
// data until FLOWCONTROL-RESUME.
//
// Servers answer the baud rate in more than one shape: four bytes, as the
// option has it; one byte, a code of their own that acknowledges the rate
// asked; or four bytes among extra NUL bytes. The last two are taken as
// the rate asked (AskedBaud) when it is there, else as the four bytes
// around which the others are NUL.

#include <cstdint>
#include <optional>
#include <span>

#include "ComPort.h"
#include "PortSettings.h"

namespace brisko::rfc2217 {

// Each value as the server last answered it; empty until it has.
struct AppliedSettings {
  std::optional<std::uint32_t> baud{};
  std::optional<unsigned> dataBits{};
  std::optional<Parity> parity{};
  std::optional<StopBits> stopBits{};
  std::optional<FlowControl> flow{};
  // The program's lines as the server put them on its port (SET-CONTROL).
  std::optional<bool> dtr{};
  std::optional<bool> rts{};
  std::optional<bool> breakOn{};

  bool operator==(const AppliedSettings&) const = default;
};

class ServerState {
 public:
  // Takes the payload of one COM-PORT-OPTION subnegotiation from the server
  // (the code and its value). One that is not a server command, or whose
  // value has the wrong size or no meaning, changes nothing and is counted.
  // Returns the server's command with the value it gave (the rate, for the
  // baud rate); which of them answer a request of the client's, Requests
  // knows.
  std::optional<ComPortCommand> Take(std::span<const std::uint8_t> payload);
  // The rate that the client asked for last, to read odd answers by.
  void AskedBaud(std::uint32_t baud) { askedBaud_ = baud; }

  const AppliedSettings& applied() const { return applied_; }
  // The latest notifications (see the bits in ComPort.h); empty until one came.
  std::optional<std::uint8_t> lineState() const { return lineState_; }
  std::optional<std::uint8_t> modemState() const { return modemState_; }
  // Whether the server asked the client to hold its data.
  bool suspended() const { return suspended_; }
  std::uint64_t malformed() const { return malformed_; }

 private:
  // Whether the one-byte `value` of `code` is one the server may answer.
  bool Apply(std::uint8_t code, std::uint8_t value);
  void ApplyControl(std::uint8_t value);
  std::optional<std::uint32_t> BaudOf(std::span<const std::uint8_t> value) const;

  AppliedSettings applied_;
  std::optional<std::uint8_t> lineState_;
  std::optional<std::uint8_t> modemState_;
  bool suspended_ = false;
  std::uint64_t malformed_ = 0;
  std::optional<std::uint32_t> askedBaud_;
};

}  // namespace brisko::rfc2217
