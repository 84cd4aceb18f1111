#pragma once
// Byte accounting of one relay direction.
//
// Every byte a pump takes from its source is, at any moment, delivered to
// the sink, dropped for one of the reasons of DropReason.h, or pending in
// the pump's buffer: taken == delivered + dropped + pending. The counters
// only grow, but for one move: bytes the sink took and lost after all
// (what the kernel still held toward a program that closed the port, or in
// a socket whose link was given up) leave `delivered` for `dropped`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>

#include "DropReason.h"

namespace brisko::hub {

struct FlowCounters {
  std::uint64_t taken = 0;                                // read from the source
  std::uint64_t delivered = 0;                            // written to the sink
  std::array<std::uint64_t, kDropReasonCount> dropped{};  // by DropReason

  std::uint64_t DroppedFor(DropReason reason) const { return dropped.at(static_cast<std::size_t>(reason)); }
  std::uint64_t DroppedTotal() const { return std::accumulate(dropped.begin(), dropped.end(), std::uint64_t{0}); }
};

// "10 taken, 7 delivered, 0 held, 3 dropped (3 with no program)", for the
// log; `held` is what the direction has taken and not yet put out.
std::string FlowText(const FlowCounters& counters, std::size_t held);

// The counts by reason, as the status document has them.
DropCounts DropCountsOf(const FlowCounters& counters);

}  // namespace brisko::hub
