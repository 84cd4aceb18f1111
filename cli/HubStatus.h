#pragma once
// "brisko status": whether the bridges run, each bridge's live state as the
// hub serves it, and, when no hub answers, the stored bridges with the
// paths of their ports.

#include "CliSession.h"

namespace brisko::cli {

// Writes the status on stdout. As text: whether the bridges run, then the
// hub's line and its table of bridges when it answers, else the stored
// bridges as "brisko list" shows them. As JSON (`json`): an object with
// "running", "bridges" (as "brisko list --json") and "status" (the hub's
// document as received, or null). An answer that is not a document is said
// on stderr. Done when the bridges run (a hub runs or answers),
// HubNotStarted when they do not, StoreFailed when the store cannot be read
// (the rest is written all the same).
CliExit RunStatus(CliSession& session, bool json);

// RunStatus about once a second with a fresh session, until the process is
// interrupted. On a terminal each status replaces the last one; elsewhere
// they follow each other, a blank line apart.
[[noreturn]] void WatchStatus(const CliStreams& streams, bool debug, bool json);

}  // namespace brisko::cli
