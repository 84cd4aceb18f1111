#pragma once
// One virtual port pair as the port-pair tool keeps it and the hub reads it.

#include <cstdint>
#include <string>

#include "PortDevice.h"

namespace brisko::pairs {

struct PortPair {
  unsigned index = 0;                   // pair number n
  std::string portName;                 // e.g. "COM5": the name under which the port is published
  bool emulateBaud = false;             // EmuBR
  std::int32_t addRtto = 0;             // AddRTTO
  std::int32_t addRitoMs = 0;           // AddRITO: TCP->COM gathering gap
  PortDevice device = PortDevice::Pty;  // Device: what the keeper makes for the port
  bool operator==(const PortPair&) const = default;
};

}  // namespace brisko::pairs
