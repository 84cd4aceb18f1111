#pragma once
// The link sweeper: a small process that removes the port keeper's
// published ports once the keeper has ended, however it ended, kill -9
// included.
//
// A link <ports folder>/COM5 -> /dev/pts/4 left behind by a crashed keeper
// would lead the next program that opens COM5 into whatever terminal gets
// /dev/pts/4 next. The keeper removes its links when it stops; every other
// end is the sweeper's. It is forked at the keeper's start, before the
// keeper holds any lock or port, and keeps nothing of the keeper's open but
// standard error: no lock stays alive through it. It waits on a pidfd of
// the keeper, which turns readable only once the keeper's descriptors and
// locks are gone; then it takes the keeper's lock, which it never gets
// while a new keeper serves (that keeper tidied at its own start), removes
// every link to a port's device whose port lock nobody holds (SweepStaleLinks),
// and exits.
//
// It ignores the stop signals of the terminal and of the service manager,
// which reach the keeper too: it ends when the keeper has ended. What it
// cannot mend is a SIGKILL of both at once; the next keeper removes those
// leftovers before it publishes.

#include <sys/types.h>

#include <string>

namespace brisko::ports {

// Forks the sweeper of the ports that this process publishes in
// `portsFolder`; it logs what it removes to `logPath`. Call while the
// process has one thread. Returns its process id: the caller reaps it,
// should it end first (PortKeeper does; SIGCHLD is not ignored, since the
// keeper also waits for the privileged step that makes its cuse ports).
// Throws std::system_error "cannot start the link sweeper: <OS text>".
pid_t StartLinkSweeper(const std::string& portsFolder, const std::string& logPath);

}  // namespace brisko::ports
