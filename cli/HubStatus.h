#pragma once
// "brisko status": whether the bridges run, and the bridges with the paths
// of their ports.

#include "CliSession.h"

namespace brisko::cli {

// Writes the status on stdout, as text or (`json`) as an object with
// "running" and "bridges" (as "brisko list --json"). Done when the bridges
// run, HubNotStarted when they do not, StoreFailed when the store cannot be
// read (the running state is written all the same).
CliExit RunStatus(CliSession& session, bool json);

}  // namespace brisko::cli
