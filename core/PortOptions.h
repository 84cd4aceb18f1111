#pragma once
// The options of a port pair's user side, as the port-pair tool reads them in
// its install and change commands and prints them in its list:
// "PortName=<name>,EmuBR=<yes|no>,AddRTTO=<ms>,AddRITO=<ms>". Pure: no I/O.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brisko {

// The option names, in the order in which they are written.
inline constexpr std::array<std::string_view, 4> kPortOptionNames = {"PortName", "EmuBR", "AddRTTO", "AddRITO"};

// The four options joined by commas, each as "<name>=<value>"; the flag as
// "yes" or "no", the numbers in signed decimal.
std::string PortOptionsText(std::string_view portName, bool emulateBaud, std::int32_t addRtto, std::int32_t addRito);

}  // namespace brisko
