#include "HubParams.h"

#include <algorithm>

#include "HubCommand.h"
#include "ServerAddress.h"
#include "UserError.h"

namespace brisko {

namespace {

constexpr std::int32_t kReconnectMs = 10000;

// A bridge's part of the command. What its port pair carries (PairSettingsOf
// in PortPairCommands.h) reaches the hub through the pairs file instead.
hub::BridgeCommand BridgeCommandOf(const TBridgeRec& bridge, int slot, unsigned row) {
  hub::BridgeCommand command;
  hub::BridgeConfig& config = command.config;
  config.serialHubPort = 2 * row;
  config.tcpHubPort = 2 * row + 1;
  config.pairIndex = bridge.Index;
  config.baud = bridge.Baud;
  config.rxDelayMs = bridge.RXDelay;
  // Compared unsigned: cnAlways and every larger byte have no connect filter.
  if (bridge.Connect < cnAlways) {
    config.connectOn = static_cast<TConnectMode>(bridge.Connect);
    config.disconnectDelayMs = std::max(bridge.Delay, 0);
    command.filterSlot = static_cast<unsigned>(slot);
  }
  config.host = ServerHost(bridge.IP.str());
  config.tcpPort = bridge.Port;
  if (bridge.Protocol == BridgeProtocol::Rfc2217) config.rfc2217 = bridge.Line;
  return command;
}

// The editor's own checks: a stored bridge that breaks them (a store edited
// by hand, or written before they existed) never reaches the hub.
void CheckServer(const TBridgeRec& bridge, const std::string& caption) {
  try {
    CheckedServerIP(bridge.IP.str());
    ServerPortInRange(bridge.Port, std::to_string(bridge.Port));
  } catch (const UserError& error) {
    throw UserError("cannot start the bridges: " + caption + ": " + error.what() + "; edit the bridge");
  }
}

}  // namespace

std::string BuildHubParams(const std::vector<std::string>& rowCaptions, const TBridgeSlots& slots) {
  hub::HubCommand command{kReconnectMs, {}};
  for (std::size_t row = 0; row < rowCaptions.size(); ++row) {
    const auto slot = FindBridgeSlot(slots, rowCaptions[row]);
    if (!slot) {
      throw UserError("cannot start the bridges: no settings found for port " + rowCaptions[row] +
                      "; restart Brisko Manager to reload the bridges");
    }
    const TBridgeRec& bridge = slots[static_cast<std::size_t>(*slot)];
    CheckServer(bridge, rowCaptions[row]);
    command.bridges.push_back(BridgeCommandOf(bridge, *slot, static_cast<unsigned>(row)));
  }
  return FormatHubCommand(command);
}

}  // namespace brisko
