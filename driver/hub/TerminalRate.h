#pragma once
// The exact rate of a terminal, in bits per second.
//
// glibc's cfgetospeed knows only the B* constants: a rate that a program
// set with BOTHER (pyserial does so for 250000) reads back as BOTHER, or
// as the nearest constant. TCGETS2 gives the number itself.

#include <cstdint>
#include <optional>

namespace brisko::hub {

// The output rate of the terminal `fd`; nullopt when it cannot be read.
std::optional<std::uint32_t> TerminalRate(int fd);

}  // namespace brisko::hub
