#pragma once
// The hub's live status as people read it: a table with a line per bridge,
// and the hint about one bridge. brisko and the manager show the same words.

#include <string>
#include <string_view>
#include <vector>

#include "BridgeStatus.h"
#include "StatusClient.h"

namespace brisko {

using StatusLine = std::vector<std::string>;

// The heading line, then a line per bridge in the document's order, every
// line as long as the heading. Columns: "Port", "State", "Server" (with
// "(RFC 2217)" for such a bridge), "To server" and "To port" (bytes
// delivered, and held when some are), "Dropped" (by direction and reason, or
// "none"), "Program" (the holders, or "-"), "Last error" (with its clock
// time, or "-") and "Path"; then "Server settings" when some bridge has
// what its server confirmed.
std::vector<StatusLine> StatusTable(const StatusDocument& document);

// "Hub 1234, started 09:50:00", or without the time when it is not known.
std::string HubLine(const HubSummary& hub);

// Why there is no table: "No hub runs." or "No live status: <reason>".
std::string NoStatusLine(const StatusAnswer& answer);

// What the hub says of the bridge of `port`, one fact per line, beginning
// with "<port>: <state in words>" and ending, where the hub has them,
// with the server's words and a hint; or the line that says why it says
// nothing of it.
std::string BridgeHint(const StatusAnswer& answer, std::string_view port);

}  // namespace brisko
