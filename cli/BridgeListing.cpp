#include "BridgeListing.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BridgeOptions.h"
#include "XdgPaths.h"

namespace brisko::cli {

namespace {

using Line = std::array<std::string, 5>;

Line LineOf(const BridgeRow& row) {
  return {row.portName, row.serverIp, std::to_string(row.serverPort), row.name, PublishedPortPath(row.portName)};
}

}  // namespace

void WriteBridgeTable(std::ostream& out, const BridgeFlows& flows) {
  if (flows.Rows().empty()) return;
  std::vector<Line> lines = {{"Port", "Server IP", "Server Port", "Name", "Path"}};
  for (const BridgeRow& row : flows.Rows().rows()) lines.push_back(LineOf(row));
  std::array<std::size_t, std::tuple_size_v<Line>> widths{};
  for (const Line& line : lines) {
    for (std::size_t column = 0; column < widths.size(); ++column) {
      widths[column] = std::max(widths[column], line[column].size());
    }
  }
  for (const Line& line : lines) {
    std::string text;
    for (std::size_t column = 0; column < line.size(); ++column) {
      text += line[column];
      // Two blanks between columns; none after the last.
      if (column + 1 < line.size()) text += std::string(widths[column] - line[column].size() + 2, ' ');
    }
    out << text << '\n';
  }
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
