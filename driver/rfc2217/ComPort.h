#pragma once
// COM-PORT-OPTION (RFC 2217) commands from the client, as bytes.
//
// A command travels as IAC SB 44 <code> <value> IAC SE. The client's codes
// are 0 to 12; the server answers each with the same code plus 100. Values
// are one byte, except the baud rate: four bytes, most significant first.
// A value byte 255 is doubled like any 255 inside a subnegotiation.

#include <cstdint>
#include <string>
#include <vector>

#include "PortSettings.h"

namespace brisko::rfc2217 {

enum class ComPortCode : std::uint8_t {
  Signature = 0,
  SetBaudRate = 1,
  SetDataSize = 2,
  SetParity = 3,
  SetStopSize = 4,
  SetControl = 5,
  NotifyLineState = 6,
  NotifyModemState = 7,
  FlowControlSuspend = 8,
  FlowControlResume = 9,
  SetLineStateMask = 10,
  SetModemStateMask = 11,
  PurgeData = 12,
};

// PURGE-DATA values: which of the server's buffers to empty.
enum class Purge : std::uint8_t { Receive = 1, Transmit = 2, Both = 3 };

// What the server adds to a code in its answers and notifications.
inline constexpr std::uint8_t kServerCodeOffset = 100;

struct ComPortCommand {
  ComPortCode code;
  std::uint32_t value;  // only the baud rate uses more than the low byte

  bool operator==(const ComPortCommand&) const = default;
};

// Line-state bits (NOTIFY-LINESTATE, SET-LINESTATE-MASK).
namespace line_state {
inline constexpr std::uint8_t kTimeout = 0x80;
inline constexpr std::uint8_t kShiftRegisterEmpty = 0x40;
inline constexpr std::uint8_t kHoldingRegisterEmpty = 0x20;
inline constexpr std::uint8_t kBreak = 0x10;
inline constexpr std::uint8_t kFramingError = 0x08;
inline constexpr std::uint8_t kParityError = 0x04;
inline constexpr std::uint8_t kOverrun = 0x02;
inline constexpr std::uint8_t kDataReady = 0x01;
}  // namespace line_state

// Modem-state bits (NOTIFY-MODEMSTATE, SET-MODEMSTATE-MASK).
namespace modem_state {
inline constexpr std::uint8_t kDcd = 0x80;
inline constexpr std::uint8_t kRi = 0x40;
inline constexpr std::uint8_t kDsr = 0x20;
inline constexpr std::uint8_t kCts = 0x10;
inline constexpr std::uint8_t kDeltaDcd = 0x08;
inline constexpr std::uint8_t kRiTrailingEdge = 0x04;
inline constexpr std::uint8_t kDeltaDsr = 0x02;
inline constexpr std::uint8_t kDeltaCts = 0x01;
}  // namespace modem_state

// SET-CONTROL values beyond flow control (1 to 3): the program's break,
// DTR and RTS. A server answers each with the state it put on its port.
namespace control {
inline constexpr std::uint8_t kBreakOn = 5;
inline constexpr std::uint8_t kBreakOff = 6;
inline constexpr std::uint8_t kDtrOn = 8;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kRtsOff = 12;
}  // namespace control

// Which state of the server's port a SET-CONTROL value is about: outbound
// flow control (0 to 3, 17, 19), break (4 to 6), DTR (7 to 9), RTS (10 to
// 12) or inbound flow control (13 to 16, 18). Each group has a state of
// its own, and the server answers within the group.
enum class ControlGroup : std::uint8_t { OutboundFlow, Break, Dtr, Rts, InboundFlow };
ControlGroup ControlGroupOf(std::uint32_t value);

// The commands that put `settings` on the server's port, in this order:
// baud rate, data size, parity, stop size, flow control.
std::vector<ComPortCommand> SettingsCommands(const PortSettings& settings);
// The commands for what differs from `before` to `after`, in the same order.
std::vector<ComPortCommand> ChangeCommands(const PortSettings& before, const PortSettings& after);

// The SET-CONTROL commands that put `lines` on the server's port, in this
// order: DTR, RTS, break; and those for what differs from `before` to
// `after`, in the same order.
std::vector<ComPortCommand> SettingsCommands(const ProgramLines& lines);
std::vector<ComPortCommand> ChangeCommands(const ProgramLines& before, const ProgramLines& after);

// Appends the subnegotiation of `command` to `out`; for a command with a
// value (all but SIGNATURE and the FLOWCONTROL ones).
void AppendCommand(const ComPortCommand& command, std::string& out);

}  // namespace brisko::rfc2217
