#pragma once
// "brisko start --foreground": the hub with the stored command, in the
// foreground, for a service manager such as systemd.
//
// brisko ends any running hub, as every start does, and then executes the
// hub in its own place: the hub keeps brisko's process id, standard streams
// and process group, so the service manager's signals (SIGTERM, SIGINT) reach
// the hub itself, its log lines on stderr go where brisko's went, and its
// exit status is the command's.

#include "CliSession.h"

namespace brisko::cli {

// Returns only when the hub could not be started: StoreFailed when the
// stored command cannot be read, HubNotStarted when none is stored or the
// hub could not be executed (after saying why on stderr).
CliExit RunHubInForeground(CliSession& session);

}  // namespace brisko::cli
