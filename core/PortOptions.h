#pragma once
// The options of a port pair's user side, as the port-pair tool reads them in
// its install and change commands and prints them in its list:
// "PortName=<name>,EmuBR=<yes|no>,AddRTTO=<ms>,AddRITO=<ms>", and for a port
// that is not a pseudo-terminal ",Device=<kind>" after them. Pure: no I/O.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "PortDevice.h"

namespace brisko {

// The option names, in the order in which they are written.
inline constexpr std::array<std::string_view, 4> kPortOptionNames = {"PortName", "EmuBR", "AddRTTO", "AddRITO"};

// The fifth option, which may be left out: it then means a pseudo-terminal,
// as every text did before there was another kind of port.
inline constexpr std::string_view kDeviceOptionName = "Device";

// The four options joined by commas, each as "<name>=<value>"; the flag as
// "yes" or "no", the numbers in signed decimal; then ",Device=<word>" unless
// `device` is a pseudo-terminal, so that a pty pair's text stays as it was.
std::string PortOptionsText(std::string_view portName, bool emulateBaud, std::int32_t addRtto, std::int32_t addRito,
                            PortDevice device);

}  // namespace brisko
