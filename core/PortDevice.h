#pragma once
// What a bridge's port is on this machine: a pseudo-terminal, or a serial
// device served from user space through CUSE, which also has modem lines,
// break and every line format (a pseudo-terminal has none of them).
//
// The store, brisko, the port-pair commands and the pairs file all know a
// kind of port by the same word: "pty" (the default, and what everything
// stored before the CUSE port meant) or "cuse".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "WordTable.h"

namespace brisko {

enum class PortDevice : std::uint8_t { Pty, Cuse };

struct PortDeviceKind {
  PortDevice device;
  std::string_view word;
  std::string_view meaning;
};

// Every kind once, the default first.
inline constexpr std::array<PortDeviceKind, 2> kPortDevices = {{
    {PortDevice::Pty, "pty", "a pseudo-terminal: data and speed, no modem lines"},
    {PortDevice::Cuse, "cuse", "a serial device through CUSE: modem lines, break and every line format"},
}};

constexpr std::string_view PortDeviceWord(PortDevice device) {
  return LookUp(kPortDevices, &PortDeviceKind::device, device, &PortDeviceKind::word)
      .value_or(kPortDevices.front().word);
}

// The kind that `word` names, written exactly as PortDeviceWord writes it;
// nullopt for any other text.
constexpr std::optional<PortDevice> PortDeviceOf(std::string_view word) {
  return LookUp(kPortDevices, &PortDeviceKind::word, word, &PortDeviceKind::device);
}

// The words in table order with `between` between them: "pty|cuse", "pty or cuse".
std::string PortDeviceWords(std::string_view between);

// As PortDeviceOf, but throws std::invalid_argument naming the text and the
// words accepted: "'tty' is not a kind of port: use pty or cuse".
PortDevice ParsePortDevice(std::string_view word);

}  // namespace brisko
