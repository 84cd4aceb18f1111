#pragma once
// Start-up figures, under a private Xvfb:
// - Launcher, from its exec to the hub process created: the launcher is
//   staged in a private folder with a stored command, and a stamp tool
//   stands in for the hub, writing the monotonic time at which it runs.
// - BriskoManager to its first painted window, against an empty Qt Widgets
//   window (run twice per round: its A/A shows the noise).

#include "BenchContext.h"

namespace brisko::bench {

void RunStartup(BenchContext& context);

}  // namespace brisko::bench
