#pragma once
// The soak run's figures as Markdown, ready for bench/RESULTS.md: faults by
// kind, bytes each way, drops by reason, and the differences that nothing
// explains, which must be 0.

#include <cstdint>
#include <string>

#include "SoakRun.h"

namespace brisko::bench {

// Per direction: bytes out of place, plus, where the hub's counts were read,
// every mismatch between them and the harness's (sent against taken,
// received against delivered) and within them (taken against delivered,
// dropped and held).
std::uint64_t Unexplained(const SoakBridgeOutcome& bridge);

std::string SoakMarkdown(const SoakOutcome& outcome);

}  // namespace brisko::bench
