#pragma once
// Idle cost: what the relay spends in 5 s with nothing to move, once with one
// connected bridge whose port is open, once with ten bridges whose ports
// nobody has opened (where a relay that polls an unheld pty master spins).

#include "BenchContext.h"

namespace brisko::bench {

// All four relays (ours and the reference, each connected and with ten
// unopened bridges) idle over the same 5 s: the counters are per process, so
// they do not disturb each other's figures, and the round costs 5 s, not 20.
void RunIdle(BenchContext& context);

}  // namespace brisko::bench
