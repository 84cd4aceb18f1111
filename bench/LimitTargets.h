#pragma once
// The targets of a relay at the limit, as rows of their own, computed from
// the medians of the run (every side's, so each row shows the ratios to
// socat and to the minimal relay):
// - TCP→COM CPU per MiB within 1.1× the minimal relay's;
// - the round trips' p99 (1 B and 64 B) within 1.0× the minimal relay's,
//   with their p50 at or below 0.6× socat's;
// - with the machine loaded on purpose, no figure degrading faster than the
//   minimal relay's: each side's loaded ÷ quiet median, ours within 1.0× the
//   minimal relay's (at least 1.0× for throughput, where less is worse).
// A row whose figures were not taken in the run is left out.

#include "Report.h"

namespace brisko::bench {

inline constexpr const char* kLimitSection = "targets at the limit";

void AddLimitTargets(Report& report);

}  // namespace brisko::bench
