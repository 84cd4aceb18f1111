#include "BridgeListing.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "BridgeOptions.h"
#include "ServerAddress.h"
#include "StatusTable.h"
#include "TextColumns.h"
#include "XdgPaths.h"

namespace brisko::cli {

namespace {

std::vector<std::string> LineOf(const BridgeFlows& flows, const BridgeRow& row) {
  const TBridgeRec* bridge = StoredBridge(flows, row.portName);
  return {row.portName,
          row.serverIp,
          std::to_string(row.serverPort),
          row.name,
          bridge != nullptr ? std::string(BridgeProtocolWord(bridge->Protocol)) : "",
          bridge != nullptr ? LineFormatText(bridge->Line) : "",
          PublishedPortPath(row.portName),
          bridge != nullptr ? std::string(PortDeviceWord(bridge->Device)) : ""};
}

}  // namespace

void WriteBridgeTable(std::ostream& out, const BridgeFlows& flows) {
  if (flows.Rows().empty()) return;
  std::vector<std::vector<std::string>> lines = {
      {"Port", "Server IP", "Server Port", "Name", "Protocol", "Line", "Path", "Device"}};
  for (const BridgeRow& row : flows.Rows().rows()) lines.push_back(LineOf(flows, row));
  WriteColumns(out, lines);
}

void WriteStoppedTable(std::ostream& out, const BridgeFlows& flows, std::size_t width) {
  if (flows.Rows().empty()) return;
  std::vector<std::vector<std::string>> lines = {{"Port", "State", "Server", "Name"}};
  for (const BridgeRow& row : flows.Rows().rows())
    lines.push_back(
        {StatusPortCell(flows, row.portName), "stopped", ServerArgument(row.serverIp, row.serverPort), row.name});
  WriteColumns(out, lines, width);
}

const TBridgeRec* StoredBridge(const BridgeFlows& flows, std::string_view port) {
  const std::optional<int> n = FindBridgeSlot(flows.BridgeSlots, port);
  return n ? &flows.BridgeSlots[static_cast<std::size_t>(*n)] : nullptr;
}

std::string StatusPortCell(const BridgeFlows& flows, const std::string& port) {
  const TBridgeRec* bridge = StoredBridge(flows, port);
  const bool cuse = bridge != nullptr && bridge->Device == PortDevice::Cuse;
  return cuse ? port + " (" + std::string(PortDeviceWord(PortDevice::Cuse)) + ")" : port;
}

void MarkPortKinds(std::vector<std::vector<std::string>>& table, const BridgeFlows& flows) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (!table[i].empty()) table[i][0] = StatusPortCell(flows, table[i][0]);
  }
}

nlohmann::ordered_json BridgesJson(const BridgeFlows& flows) {
  nlohmann::ordered_json bridges = nlohmann::ordered_json::array();
  for (const BridgeRow& row : flows.Rows().rows()) {
    nlohmann::ordered_json bridge = {{"port", row.portName},
                                     {"server", row.serverIp},
                                     {"server_port", row.serverPort},
                                     {"name", row.name},
                                     {"path", PublishedPortPath(row.portName)}};
    const TBridgeRec* slot = StoredBridge(flows, row.portName);
    if (slot != nullptr) {
      bridge["pair"] = slot->Index;
      bridge["baud"] = slot->Baud;
      bridge["connect"] = ConnectWordOf(slot->Connect);
      bridge["disconnect_delay_ms"] = slot->Delay;
      bridge["rx_delay_ms"] = slot->RXDelay;
      bridge["tx_delay_ms"] = slot->TXDelay;
      bridge["emulate"] = slot->Emulate;
      bridge["protocol"] = BridgeProtocolWord(slot->Protocol);
      bridge["line"] = LineFormatText(slot->Line);
      bridge["device"] = PortDeviceWord(slot->Device);
    }
    // The keys of the documents without a version, for the scripts that read them.
    bridge["serverIp"] = row.serverIp;
    bridge["serverPort"] = row.serverPort;
    if (slot != nullptr) {
      bridge["disconnectDelay"] = slot->Delay;
      bridge["rxDelay"] = slot->RXDelay;
      bridge["txDelay"] = slot->TXDelay;
    }
    bridges.push_back(std::move(bridge));
  }
  return bridges;
}

}  // namespace brisko::cli
