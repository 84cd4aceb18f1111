#pragma once
// A bridge's line format: the data size and parity that its device server
// puts on the serial line, stored with the bridge as a text such as "8N" or
// "7E".
//
// It is stored because it cannot be learnt: a pseudo-terminal keeps 8 bits
// without parity whatever the program asks (tcsetattr succeeds, reading back
// shows CS8 and no PARENB), so the hub never sees the program's choice.
// The parity values are those that RFC 2217 gives them, so the hub sends
// them as they are.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisko {

enum class Parity : std::uint8_t { None = 1, Odd = 2, Even = 3, Mark = 4, Space = 5 };

struct LineFormat {
  unsigned dataBits = 8;  // 5 to 8
  Parity parity = Parity::None;

  bool operator==(const LineFormat&) const = default;
};

// The line format of `text`: a data size from 5 to 8 and a parity letter
// (N, O, E, M or S, either case), nothing else; nullopt for any other text.
std::optional<LineFormat> LineFormatOf(std::string_view text);

// As LineFormatOf, but throws std::invalid_argument naming the text and
// what is expected.
LineFormat ParseLineFormat(std::string_view text);

// The canonical text of `format`: "8N", "7E", ...
std::string LineFormatText(const LineFormat& format);

}  // namespace brisko
