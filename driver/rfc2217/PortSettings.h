#pragma once
// The serial-line settings a bridge puts on the device server's port.
//
// Baud rate, stop bits and flow control come from what the program sets on
// its pseudo-terminal (see ProgramPort.h). Data size and parity cannot: a
// pseudo-terminal keeps 8 bits without parity whatever the program asks, so
// they come from the bridge's stored line format, a text such as "8N" or
// "7E". The enumerators carry their COM-PORT-OPTION codes.

#include <cstdint>
#include <string>
#include <string_view>

namespace brisko::rfc2217 {

enum class Parity : std::uint8_t { None = 1, Odd = 2, Even = 3, Mark = 4, Space = 5 };
enum class StopBits : std::uint8_t { One = 1, Two = 2, OneAndHalf = 3 };
// XON/XOFF and RTS/CTS are asked of the server for both directions.
enum class FlowControl : std::uint8_t { None = 1, XonXoff = 2, RtsCts = 3 };

struct LineFormat {
  unsigned dataBits = 8;  // 5 to 8
  Parity parity = Parity::None;

  bool operator==(const LineFormat&) const = default;
};

struct PortSettings {
  std::uint32_t baud = 9600;
  StopBits stopBits = StopBits::One;
  FlowControl flow = FlowControl::None;
  LineFormat line{};

  bool operator==(const PortSettings&) const = default;
};

// The line format of `text`: a data size from 5 to 8 and a parity letter
// (N, O, E, M or S, either case), nothing else. Throws
// std::invalid_argument naming the text and what is expected.
LineFormat ParseLineFormat(std::string_view text);

// The canonical text of `format`: "8N", "7E", ...
std::string LineFormatText(const LineFormat& format);

}  // namespace brisko::rfc2217
