#pragma once
// Bulk throughput through the relay, both directions, for one bridge and for
// ten bridges at once, with the relay's CPU time, context switches and peak
// RSS; and the floor: the same transfer through a pseudo-terminal alone.

#include "BenchContext.h"

namespace brisko::bench {

// One round of one side: a fresh relay, COM->TCP then TCP->COM.
void RunOneBridgeThroughput(BenchContext& context, Side side);
void RunTenBridgeThroughput(BenchContext& context, Side side);
// One round of the in-process floor, recorded as the reference.
void RunPtyFloor(BenchContext& context);

}  // namespace brisko::bench
