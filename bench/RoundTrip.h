#pragma once
// Round-trip time through the relay: the serial program writes a message,
// the server echoes it, the serial program reads it back; p50 and p99 for
// 1-byte and 64-byte messages, with the relay and the benchmark pinned to
// different CPUs.

#include "BenchContext.h"

namespace brisko::bench {

void RunRoundTrips(BenchContext& context, Side side);

}  // namespace brisko::bench
