#pragma once
// 256 bridges in one hub: what each costs when idle (ports unopened, then
// open), all of them moving data at once, the hub's peak memory, and a
// reconnect storm (every server restarts under the connected bridges).
// Ours only: 256 socat processes would measure the machine, not a relay;
// the figures are judged against absolute targets and against our own one
// bridge of the same run.

#include "BenchContext.h"

namespace brisko::bench {

inline constexpr std::size_t kManyBridges = 256;
inline constexpr const char* kManySection = "256 bridges in one hub";

void RunManyBridges(BenchContext& context);

}  // namespace brisko::bench
