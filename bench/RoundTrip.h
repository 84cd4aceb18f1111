#pragma once
// Round-trip time through the relay: the serial program writes a message,
// the server echoes it, the serial program reads it back; p50 and p99 for
// 1-byte and 64-byte messages, with the relay and the benchmark pinned to
// different CPUs. The second half alone (the server's write until the
// program has read the echo) is shown too: it is where a relay that writes
// to the pseudo-terminal late shows.

#include "BenchContext.h"

namespace brisko::bench {

void RunRoundTrips(BenchContext& context, Side side);

}  // namespace brisko::bench
