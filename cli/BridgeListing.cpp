#include "BridgeListing.h"

#include <string>
#include <vector>

#include "BridgeOptions.h"
#include "TextColumns.h"
#include "XdgPaths.h"

namespace brisko::cli {

void WriteBridgeTable(std::ostream& out, const BridgeFlows& flows) {
  if (flows.Rows().empty()) return;
  std::vector<std::vector<std::string>> lines = {{"Port", "Server IP", "Server Port", "Name", "Path"}};
  for (const BridgeRow& row : flows.Rows().rows()) {
    lines.push_back(
        {row.portName, row.serverIp, std::to_string(row.serverPort), row.name, PublishedPortPath(row.portName)});
  }
  WriteColumns(out, lines);
}

nlohmann::ordered_json BridgesJson(const BridgeFlows& flows) {
  nlohmann::ordered_json bridges = nlohmann::ordered_json::array();
  for (const BridgeRow& row : flows.Rows().rows()) {
    nlohmann::ordered_json bridge = {{"port", row.portName},
                                     {"serverIp", row.serverIp},
                                     {"serverPort", row.serverPort},
                                     {"name", row.name},
                                     {"path", PublishedPortPath(row.portName)}};
    if (const std::optional<int> n = FindBridgeSlot(flows.BridgeSlots, row.portName)) {
      const TBridgeRec& slot = flows.BridgeSlots[static_cast<std::size_t>(*n)];
      bridge["pair"] = slot.Index;
      bridge["baud"] = slot.Baud;
      bridge["connect"] = ConnectWordOf(slot.Connect);
      bridge["disconnectDelay"] = slot.Delay;
      bridge["rxDelay"] = slot.RXDelay;
      bridge["txDelay"] = slot.TXDelay;
      bridge["emulate"] = slot.Emulate;
    }
    bridges.push_back(std::move(bridge));
  }
  return bridges;
}

}  // namespace brisko::cli
