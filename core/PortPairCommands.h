#pragma once
// The argument texts of the port-pair tool's three commands, and when the
// edit flow must run one. Pure: no I/O.

#include <cstdint>
#include <string>
#include <string_view>

#include "BridgeRec.h"

namespace brisko {

// The 4th and 5th characters of a COM name, as many as there are:
// "COM3" gives "3", "COM12" gives "12".
std::string_view PortDigits(std::string_view com);

// "install <slot> HiddenMode=yes PortName=COM<d>,EmuBR=<yes|no>,AddRTTO=0,AddRITO=<TXDelay>",
// with ",Device=cuse" after it for a CUSE port.
std::string BuildInstallCommand(const TBridgeRec& bridge, int slot);

// "change CNCB<Index> PortName=COM<d>,EmuBR=<yes|no>,AddRTTO=0,AddRITO=<TXDelay>",
// with ",Device=cuse" after it for a CUSE port.
std::string BuildChangeCommand(const TBridgeRec& bridge);

// "remove <Index>"
std::string BuildRemoveCommand(const TBridgeRec& bridge);

// What the edit flow remembers of a bridge before the dialog opens.
struct PairSettingsBefore {
  std::string portName;  // caption of the edited row
  bool emulate = false;
  std::int32_t txDelay = 0;
  PortDevice device = PortDevice::Pty;
};

// True when the edited record changes what the port pair carries: its port
// name (compared exactly, letter case included), emulation, TX delay or kind
// of port.
bool PairMustChange(const TBridgeRec& edited, const PairSettingsBefore& before);

}  // namespace brisko
