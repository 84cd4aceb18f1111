#pragma once
// From `brisko start` to the first relayed byte, through the installed
// layout: the build's brisko and its driver folder (hub, pair tool, port
// keeper) copied into a private folder with private XDG folders and ports
// folder, one bridge to a loopback listener, and a program that holds the
// bridge's port from before the start (the port lives from the add on).
// Each round stops the bridges, then times from the start command's exec:
// - to the first byte that the program wrote reaching the server (it writes
//   one byte each millisecond while it waits: 1 ms of resolution), and
// - to the first byte that the server sent on accepting reaching the program.

#include "BenchContext.h"

namespace brisko::bench {

void RunBriskoStart(BenchContext& context);

}  // namespace brisko::bench
