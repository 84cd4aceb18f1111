#pragma once
// The Telnet command bytes and option numbers that the client side of a
// COM-PORT-OPTION connection meets (RFC 854, 855, 856, 858 and 2217).

#include <cstdint>

namespace brisko::rfc2217::telnet {

// Commands: each follows an IAC.
inline constexpr std::uint8_t kSe = 240;  // end of a subnegotiation
inline constexpr std::uint8_t kSb = 250;  // start of a subnegotiation
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;  // "interpret as command"; doubled it is a data byte 255

// Options.
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

}  // namespace brisko::rfc2217::telnet
