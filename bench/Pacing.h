#pragma once
// Packet forming and pacing of our hub, with figures:
// - COM->TCP with an RX delay of 20 ms (and of 0, for contrast): 100 bytes
//   written to the port one at a time with 1 ms gaps; the server counts the
//   TCP data segments they arrive in with the kernel's own counter
//   (TCP_INFO tcpi_data_segs_in), which does not depend on how or when the
//   server calls recv(), nor on TCP_NODELAY on either side.
// - TCP->COM with a TX delay of 20 ms (and 0): the server sends the 100 bytes
//   as 100 segments (TCP_NODELAY, 1 ms gaps); the serial program waits in
//   poll() and counts the reads that return data. A read joins two writes of
//   the hub only when they come closer together than the reader wakes up
//   (tens of µs), so the count is a lower bound of the hub's writes.
// - Baud-rate emulation at 9600 baud: 960 bytes handed over at once take
//   1 s ± 5 % from the hand-over to the last byte, each direction.
// The reference relay has no such settings; its segment and read counts are
// shown beside ours for contrast.

#include "BenchContext.h"

namespace brisko::bench {

void RunPacketForming(BenchContext& context);
void RunEmulation(BenchContext& context);

}  // namespace brisko::bench
