#pragma once
// Program data on its way to a Telnet server: every byte 255 is doubled, so
// the server never takes it for the start of a command.
//
// Nothing else changes: no CR/NUL stuffing, whether or not the server has
// agreed to BINARY. Serial data is binary; the client asks for BINARY both
// ways at once, and servers that speak COM-PORT-OPTION agree, but program
// bytes may already be on their way while the answers travel, and a
// translation applied to those would alter them.

#include <cstddef>
#include <span>

namespace brisko::rfc2217 {

struct EscapeProgress {
  std::size_t read = 0;     // bytes of `data` taken
  std::size_t written = 0;  // bytes put into `out`
};

// Copies `data` into `out`, doubling every byte 255, as far as `out` has
// room; a doubled byte is never cut in half, so `out` may keep a byte free.
// Everything fits when `out` holds twice `data`. The two must not overlap.
EscapeProgress Escape(std::span<const char> data, std::span<char> out);

}  // namespace brisko::rfc2217
