/*
 * Turns the rows of a BridgeFlows into what the user reads: an aligned table, a shorter table for
 * stopped bridges, and a JSON array. The full table and the JSON walk the same constant list, in
 * which each entry joins a heading, a column and a key with the function that fetches the value. A
 * value comes from the row itself or from the slot that StoredBridge finds by the row's port name;
 * that slot may be null, so it is tested before a function that needs it is called. The flows are
 * only read.
 */
#include "BridgeListing.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ConnectMode.h"
#include "ServerAddress.h"
#include "StatusTable.h"
#include "TextColumns.h"
#include "XdgPaths.h"

namespace brisko::cli {

namespace {

using Json = nlohmann::ordered_json;

// One value that brisko lists of a bridge: its heading in the table ("":
// in the JSON only) and the place of its column there, its key in the JSON,
// and its value. A value of the stored bridge needs a slot: a row without
// one leaves its key out and its cell empty.
struct ListedValue {
  std::string_view heading;
  // Counts only with a heading: the entries without one all carry 0, which is the place of "Port",
  // so a loop that fills or checks columns has to skip them first.
  std::size_t column;
  std::string_view key;
  // Has to be true for a function that follows its slot pointer: LineOf and BridgesJson decide by
  // this flag alone whether a null slot may be passed.
  bool needsSlot;
  Json (*value)(const BridgeRow& row, const TBridgeRec* slot);
};

// In the JSON's order. The later values come last in both, so the columns
// and keys before stay where scripts found them; then the keys that brisko
// wrote before its documents had a version, with the same values.
constexpr std::array<ListedValue, 20> kListedValues = {{
    {"Port", 0, "port", false, [](const BridgeRow& r, const TBridgeRec*) { return Json(r.portName); }},
    {"Server IP", 1, "server", false, [](const BridgeRow& r, const TBridgeRec*) { return Json(r.serverIp); }},
    {"Server Port", 2, "server_port", false, [](const BridgeRow& r, const TBridgeRec*) { return Json(r.serverPort); }},
    {"Name", 3, "name", false, [](const BridgeRow& r, const TBridgeRec*) { return Json(r.name); }},
    {"Path", 6, "path", false,
     [](const BridgeRow& r, const TBridgeRec*) { return Json(PublishedPortPath(r.portName)); }},
    {"", 0, "pair", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(b->Index); }},
    {"", 0, "baud", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(b->Baud); }},
    {"", 0, "connect", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(ConnectModeWord(b->Connect)); }},
    {"", 0, "disconnect_delay_ms", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(b->Delay); }},
    {"", 0, "rx_delay_ms", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(b->RXDelay); }},
    {"", 0, "tx_delay_ms", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(b->TXDelay); }},
    {"", 0, "emulate", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(b->Emulate); }},
    {"Protocol", 4, "protocol", true,
     [](const BridgeRow&, const TBridgeRec* b) { return Json(BridgeProtocolWord(b->Protocol)); }},
    {"Line", 5, "line", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(LineFormatText(b->Line)); }},
    {"Device", 7, "kind", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(PortDeviceWord(b->Device)); }},
    {"", 0, "serverIp", false, [](const BridgeRow& r, const TBridgeRec*) { return Json(r.serverIp); }},
    {"", 0, "serverPort", false, [](const BridgeRow& r, const TBridgeRec*) { return Json(r.serverPort); }},
    {"", 0, "disconnectDelay", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(b->Delay); }},
    {"", 0, "rxDelay", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(b->RXDelay); }},
    {"", 0, "txDelay", true, [](const BridgeRow&, const TBridgeRec* b) { return Json(b->TXDelay); }},
}};

// Counts headings, not entries: 8 of the 20. As a constant expression it can also size the array
// in PlacesAreDistinct.
constexpr std::size_t TableWidth() {
  std::size_t width = 0;
  for (const ListedValue& value : kListedValues) {
    if (!value.heading.empty()) ++width;
  }
  return width;
}

// Every column has its own place, from 0 on.
constexpr bool PlacesAreDistinct() {
  // There are as many flags as headings, so if every place is in range and none is taken twice,
  // the places are exactly 0 to 7, without a gap.
  std::array<bool, TableWidth()> taken{};
  for (const ListedValue& value : kListedValues) {
    if (value.heading.empty()) continue;
    if (value.column >= taken.size() || taken.at(value.column)) return false;
    taken.at(value.column) = true;
  }
  return true;
}
// LineOf writes to a column without a check of its own: a place given twice would overwrite a
// cell, and one too high would write past the line's end.
static_assert(PlacesAreDistinct(), "each column of kListedValues needs a place of its own");

// dump() would put a text in quotes and escape it, so a string is taken as it is; a number such as
// 9600 becomes "9600".
std::string CellText(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The table's line for a row, or its heading line with `row` null.
std::vector<std::string> LineOf(const BridgeFlows& flows, const BridgeRow* row) {
  std::vector<std::string> line(TableWidth());
  // Null both for the heading line and for a row without a slot, which is why the loop asks `row`
  // which of the two it is writing.
  const TBridgeRec* slot = row != nullptr ? StoredBridge(flows, row->portName) : nullptr;
  for (const ListedValue& value : kListedValues) {
    if (value.heading.empty()) continue;
    if (row == nullptr) {
      line[value.column] = value.heading;
    } else if (!value.needsSlot || slot != nullptr) {
      // Placed by column, not by the entry's position: "Path" is fifth in the list but fills cell
      // 6, after "Protocol" and "Line".
      line[value.column] = CellText(value.value(*row, slot));
    }
  }
  return line;
}

}  // namespace

void WriteBridgeTable(std::ostream& out, const BridgeFlows& flows) {
  if (flows.Rows().empty()) return;
  std::vector<std::vector<std::string>> lines = {LineOf(flows, nullptr)};
  for (const BridgeRow& row : flows.Rows().rows()) lines.push_back(LineOf(flows, &row));
  WriteColumns(out, lines);
}

void WriteStoppedTable(std::ostream& out, const BridgeFlows& flows, std::size_t width) {
  if (flows.Rows().empty()) return;
  std::vector<std::vector<std::string>> lines = {{"Port", "State", "Server", "Name"}};
  // Server and name come from the row, so a row without a slot still gets all four cells; only the
  // port cell looks at the slot.
  for (const BridgeRow& row : flows.Rows().rows())
    lines.push_back(
        {StatusPortCell(flows, row.portName), "stopped", ServerArgument(row.serverIp, row.serverPort), row.name});
  WriteColumns(out, lines, width);
}

const TBridgeRec* StoredBridge(const BridgeFlows& flows, std::string_view port) {
  const std::optional<int> n = FindBridgeSlot(flows.BridgeSlots, port);
  // The pointer leads into the slots of `flows`, so it must not be kept longer than they are.
  return n ? &flows.BridgeSlots[static_cast<std::size_t>(*n)] : nullptr;
}

std::string StatusPortCell(const BridgeFlows& flows, const std::string& port) {
  const TBridgeRec* bridge = StoredBridge(flows, port);
  // A port without a stored bridge counts as not CUSE, and its text comes back unchanged.
  const bool cuse = bridge != nullptr && bridge->Device == PortDevice::Cuse;
  return cuse ? port + " (" + std::string(PortDeviceWord(PortDevice::Cuse)) + ")" : port;
}

void MarkPortKinds(std::vector<std::vector<std::string>>& table, const BridgeFlows& flows) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    // An empty line has no first cell to read. The cell must still hold the bare port name, as
    // that is what the slot is looked up by.
    if (!table[i].empty()) table[i][0] = StatusPortCell(flows, table[i][0]);
  }
}

nlohmann::ordered_json BridgesJson(const BridgeFlows& flows) {
  // Made an array from the start, so that no rows give [] and not null.
  Json bridges = Json::array();
  for (const BridgeRow& row : flows.Rows().rows()) {
    Json bridge = Json::object();
    const TBridgeRec* slot = StoredBridge(flows, row.portName);
    for (const ListedValue& value : kListedValues) {
      // A missing slot leaves the key out instead of writing null: such a row has 7 of the 20
      // keys, namely port, server, server_port, name, path, serverIp and serverPort.
      if (!value.needsSlot || slot != nullptr) bridge[std::string(value.key)] = value.value(row, slot);
    }
    bridges.push_back(std::move(bridge));
  }
  return bridges;
}

}  // namespace brisko::cli
