#pragma once
// Bulk throughput through the relay, both directions, for one bridge and for
// ten bridges at once, with the relay's CPU time, context switches and peak
// RSS; and the floor: the same transfer through a pseudo-terminal alone.

#include <string>
#include <vector>

#include "BenchContext.h"
#include "BulkTransfer.h"
#include "Rig.h"

namespace brisko::bench {

enum class Direction { ComToTcp, TcpToCom };

const char* Label(Direction direction);

// Every bridge of `rig` as a channel for MoveAndVerify, in `direction`.
std::vector<Channel> ChannelsOf(Rig& rig, Direction direction);

// One round of one side: a fresh relay, COM->TCP then TCP->COM.
void RunOneBridgeThroughput(BenchContext& context, Side side);
void RunTenBridgeThroughput(BenchContext& context, Side side);
// One round of the in-process floor, recorded as the reference and kept in
// the context for the floor ratios of the round.
void RunPtyFloor(BenchContext& context);

// Moves the run's bytes through every bridge of `rig` at once, checked, and
// records throughput, CPU and context switches per MiB under `section`
// (with the one-bridge targets when `judged`).
void MeasureTransfer(BenchContext& context, Side side, Rig& rig, Direction direction, const std::string& section,
                     bool judged);

}  // namespace brisko::bench
