#pragma once
// The serial-line settings a bridge puts on the device server's port.
//
// Baud rate, stop bits and flow control come from what the program sets on
// its pseudo-terminal (see ProgramPort.h). Data size and parity cannot: a
// pseudo-terminal keeps 8 bits without parity whatever the program asks, so
// they come from the bridge's stored line format (LineFormat.h, shared with
// the store and the hub's grammar). A port that keeps them, a CUSE port,
// gives them itself. The enumerators carry their COM-PORT-OPTION codes.

#include <cstdint>

#include "LineFormat.h"

namespace brisko::rfc2217 {

// Part of this library's vocabulary, for code that names it from outside.
using brisko::LineFormat;
using brisko::Parity;

enum class StopBits : std::uint8_t { One = 1, Two = 2, OneAndHalf = 3 };
// XON/XOFF and RTS/CTS are asked of the server for both directions.
enum class FlowControl : std::uint8_t { None = 1, XonXoff = 2, RtsCts = 3 };

struct PortSettings {
  std::uint32_t baud = 9600;
  StopBits stopBits = StopBits::One;
  FlowControl flow = FlowControl::None;
  LineFormat line{};

  bool operator==(const PortSettings&) const = default;
};

// The lines a program drives itself, on a port that has them (a CUSE
// port; a pseudo-terminal has none, and its bridge sends none of these):
// its DTR and RTS, and whether it holds a break.
struct ProgramLines {
  bool dtr = false;
  bool rts = false;
  bool breakOn = false;

  bool operator==(const ProgramLines&) const = default;
};

}  // namespace brisko::rfc2217
