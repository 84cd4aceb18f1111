#pragma once
// The bridges as brisko lists them: the rows in the list's order (the order
// in which the hub numbers its ports), each with the path under which serial
// programs open its port while the hub runs.

#include <nlohmann/json.hpp>
#include <ostream>

#include "BridgeFlows.h"

namespace brisko::cli {

// One line per row under a heading line, in aligned columns: "Port",
// "Server IP", "Server Port", "Name" (the manager's headings), "Protocol",
// "Line" and "Path". Nothing at all when there are no rows.
void WriteBridgeTable(std::ostream& out, const BridgeFlows& flows);

// An array with an object per row: "port", "serverIp", "serverPort", "name",
// "path", and, for a row whose bridge has a slot, "pair", "baud", "connect",
// "disconnectDelay", "rxDelay", "txDelay", "emulate", "protocol" and "line"
// in the values and words of the options of add and edit.
nlohmann::ordered_json BridgesJson(const BridgeFlows& flows);

}  // namespace brisko::cli
