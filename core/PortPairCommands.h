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

// What of a bridge its port pair carries: the hub reads these from the pairs
// file, and every other setting from its parameter text (HubParams.h). The
// TX delay is here and the RX delay there because each belongs to the side
// whose reads gather the bytes: the program reads the pair's user side, whose
// options carry AddRITO (its added read-interval timeout), and the hub reads
// the hidden side, with its own option --ito. Both texts are stored formats,
// so a setting cannot move from one channel to the other.
struct PairSettings {
  std::string portName;
  bool emulate = false;
  std::int32_t txDelay = 0;
  PortDevice device = PortDevice::Pty;
  bool operator==(const PairSettings&) const = default;
};

// The one reading of that choice: the commands above and PairMustChange
// take a bridge's pair settings from here.
PairSettings PairSettingsOf(const TBridgeRec& bridge);

// True when the edited record changes what the port pair carries, as the
// edit flow remembered it before the dialog opened: its port name (compared
// exactly, letter case included), emulation, TX delay or kind of port.
bool PairMustChange(const TBridgeRec& edited, const PairSettings& before);

}  // namespace brisko
