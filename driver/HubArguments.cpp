/*
 * Parses the arguments with ParseHubCommand, then moves each bridge's config, in order, into the
 * hub's configuration.
 */
#include "HubArguments.h"

namespace brisko::hub {

HubConfig ParseHubArguments(const std::vector<std::string>& args) {
  HubCommand command = ParseHubCommand(args);
  HubConfig config{command.reconnectMs, {}};
  for (BridgeCommand& bridge : command.bridges) config.bridges.push_back(std::move(bridge.config));
  return config;
}

}  // namespace brisko::hub
