#pragma once
// The keeper: a small process that removes the hub's published ports once
// the hub has ended, however it ended, kill -9 included.
//
// A link <ports folder>/COM5 -> /dev/pts/4 left behind by a crashed hub
// would lead the next program that opens COM5 into whatever terminal gets
// /dev/pts/4 next. The hub removes its links when it stops; every other end
// is the keeper's. It is forked at the hub's start, before the hub holds
// any lock, port or connection, and keeps nothing of the hub's open but
// standard error: no lock stays alive through it, and the starter's report
// pipe ends with the hub alone. It waits on a pidfd of the hub, which turns
// readable only once the hub's descriptors and locks are gone; then it
// takes the folder's instance lock for reading, which it never gets while a
// new hub serves (that hub tidied at its own start), removes every link into
// /dev/pts/ whose port lock nobody holds (SweepStaleLinks), and exits.
//
// It is never taken for the hub that serves, as it never holds the write
// lock, and a starting hub waits the moments that it holds the read lock.
// It ignores the stop signals of the terminal and of the service manager,
// which reach the hub too: it ends when the hub has ended. What it cannot
// mend is a SIGKILL of both at once; the next hub removes those leftovers
// before it publishes.

#include <string>

namespace brisko::hub {

// Forks the keeper of the ports that this process publishes in
// `portsFolder`; it logs what it removes to `logPath`. Call while the
// process has one thread. Throws std::system_error "cannot start the port
// keeper: <OS text>".
void StartPortKeeper(const std::string& portsFolder, const std::string& logPath);

}  // namespace brisko::hub
