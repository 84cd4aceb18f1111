#pragma once
// The bridges as brisko lists them: the rows in the list's order (the order
// in which the hub numbers its ports), each with the path under which serial
// programs open its port while the hub runs.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "BridgeFlows.h"

namespace brisko::cli {

// The table and the JSON of "brisko list" follow one list of the listed
// values (kListedValues in BridgeListing.cpp): each with its heading, its
// key and its value, so a new value is one entry there.

// One line per row under a heading line, in aligned columns, the first four
// under the manager's headings; a row without a stored bridge leaves the
// cells of the stored values empty. Nothing at all when there are no rows.
void WriteBridgeTable(std::ostream& out, const BridgeFlows& flows);

// The stored bridges while no hub runs: "Port" (as StatusPortCell), "State"
// ("stopped"), "Server" and "Name", fitted to `width`; no path, as no port
// exists. Nothing at all when there are no rows.
void WriteStoppedTable(std::ostream& out, const BridgeFlows& flows, std::size_t width);

// The stored bridge whose port is `port`, or nullptr.
const TBridgeRec* StoredBridge(const BridgeFlows& flows, std::string_view port);

// A status table's port cell: `port`, with " (cuse)" after it when its
// stored bridge is a CUSE port. A pty, the kind of every port before there
// was another, goes unsaid, so that those tables read as they always did.
std::string StatusPortCell(const BridgeFlows& flows, const std::string& port);

// StatusPortCell of the first cell of every line of `table` after its heading.
void MarkPortKinds(std::vector<std::vector<std::string>>& table, const BridgeFlows& flows);

// An array with an object per row, its keys in the list's order, in the
// values and words of the options of add and edit; a row whose bridge has
// no slot has only the keys that do not need one.
nlohmann::ordered_json BridgesJson(const BridgeFlows& flows);

}  // namespace brisko::cli
