#pragma once
// The hub's live status as people read it: a table with a line per bridge
// (in full, or in brief to fit a terminal), the facts of one bridge, and
// the hint about one bridge. brisko and the manager show the same words.
// Every bridge of the hub's command has its line: those that run, then
// those that the hub left out, with the reason.

#include <cstdint>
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
// what its server confirmed. A bridge left out shows its port (or "pair N"
// when the hub knew no port), "left out: <reason>" and "-" for the rest.
std::vector<StatusLine> StatusTable(const StatusDocument& document);

// The brief table, a few words per cell: "Port", "State" (as StateText,
// without times: "connected", "refused"), "Server" (host and port), "To
// server" and "To port" (bytes delivered, as CountText) and "Program" (the
// first holder's program, "+N" for the others, or "-"). A bridge left out
// has two cells: its port (as above) and "left out: <reason>".
std::vector<StatusLine> StatusSummaryTable(const StatusDocument& document);

// A fact about a bridge, as "<label>: <value>".
struct StatusFact {
  std::string label;
  std::string value;
  bool operator==(const StatusFact&) const = default;
};

// What the hint tells after its first line, in its order: "Server",
// "Bytes", "Dropped", "Program", "Last error", and "Server settings", "The
// server said" and "Hint" for a bridge that has them.
std::vector<StatusFact> BridgeFacts(const BridgeStatus& bridge);

// "left out: <reason>".
std::string LeftOutText(const LeftOutBridge& bridge);

// A byte count in at most 9 characters: as it is below 100000, else in
// KiB, MiB, GiB, TiB, PiB or EiB with one decimal ("117.7 MiB").
std::string CountText(std::uint64_t count);

// "Hub 1234, started 09:50:00", or without the time when it is not known.
std::string HubLine(const HubSummary& hub);

// Why there is no table: "No hub runs." or "No live status: <reason>".
std::string NoStatusLine(const StatusAnswer& answer);

// What the hub says of the bridge of `port`, one fact per line, beginning
// with "<port>: <state in words>" (or "<port>: left out: <reason>") and
// ending, where the hub has them, with the server's words and a hint; or
// the line that says why it says nothing of it.
std::string BridgeHint(const StatusAnswer& answer, std::string_view port);

}  // namespace brisko
