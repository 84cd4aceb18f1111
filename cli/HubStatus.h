#pragma once
// "brisko status": whether the bridges run, each bridge's live state as the
// hub serves it (in brief, in full, or one bridge's every fact), and, when
// no hub answers, the stored bridges as stopped.

#include <optional>
#include <string>

#include "CliSession.h"

namespace brisko::cli {

struct StatusRequest {
  bool json = false;
  bool wide = false;                // the full table instead of the brief one
  std::optional<std::string> port;  // every fact of this bridge instead of a table
};

// Writes the status on stdout. As text: whether the bridges run, then the
// hub's line and its table of bridges (the brief one fitted to the
// terminal's width, else to 80 columns; the full one with `wide`) when it
// answers, else the stored bridges as stopped, without paths; a CUSE port's
// name with " (cuse)" after it. With `port`: that bridge's facts, one per
// line, its path and device among them, and "Kind of port: cuse" last for a
// CUSE port. As
// JSON: an object with "version", "running", "bridges" (as "brisko list
// --json") and "status" (the hub's document as received, or null). An
// answer that is not a document is said on stderr. Done when the bridges
// run (a hub runs or answers), HubNotStarted when they do not, Refused for
// a port that is no bridge, StoreFailed when the store cannot be read (the
// rest is written all the same).
CliExit RunStatus(CliSession& session, const StatusRequest& request);

// RunStatus about once a second with a fresh session, until the process is
// interrupted. On a terminal each status is drawn over the last one from
// the top left corner, each line cut to the terminal's width and the
// status to its height, so nothing scrolls and the heading stays in place;
// elsewhere they follow each other, a blank line apart.
[[noreturn]] void WatchStatus(const CliStreams& streams, bool debug, const StatusRequest& request);

}  // namespace brisko::cli
