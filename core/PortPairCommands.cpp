#include "PortPairCommands.h"

#include "PortOptions.h"

namespace brisko {

namespace {

// The user-side options shared by install and change: "COM" and the digits
// repeat the port name, AddRTTO is always 0, AddRITO is the TX delay, and a
// CUSE port says so after them.
std::string UserSideOptions(const TBridgeRec& bridge) {
  return PortOptionsText("COM" + std::string(PortDigits(bridge.COM)), bridge.Emulate, 0, bridge.TXDelay, bridge.Device);
}

}  // namespace

std::string_view PortDigits(std::string_view com) {
  constexpr std::size_t kSkipped = 3;
  constexpr std::size_t kTaken = 2;
  com.remove_prefix(CutToChars(com, kSkipped).size());
  return CutToChars(com, kTaken);
}

std::string BuildInstallCommand(const TBridgeRec& bridge, int slot) {
  return "install " + std::to_string(slot) + " HiddenMode=yes " + UserSideOptions(bridge);
}

std::string BuildChangeCommand(const TBridgeRec& bridge) {
  return "change CNCB" + std::to_string(unsigned{bridge.Index}) + " " + UserSideOptions(bridge);
}

std::string BuildRemoveCommand(const TBridgeRec& bridge) { return "remove " + std::to_string(unsigned{bridge.Index}); }

bool PairMustChange(const TBridgeRec& edited, const PairSettingsBefore& before) {
  return edited.COM.str() != before.portName || edited.Emulate != before.emulate || edited.TXDelay != before.txDelay ||
         edited.Device != before.device;
}

}  // namespace brisko
