/*
 * Turns one direction's counters into log text and status counts, both by walking
 * kDropReasonNames, so a reason absent from that table appears in neither breakdown.
 */
#include "FlowCounters.h"

namespace brisko::hub {

std::string FlowText(const FlowCounters& counters, std::size_t held) {
  std::string text = std::to_string(counters.taken) + " taken, " + std::to_string(counters.delivered) + " delivered, " +
                     std::to_string(held) + " held, " + std::to_string(counters.DroppedTotal()) + " dropped";
  std::string reasons;
  for (const DropReasonName& name : kDropReasonNames) {
    const std::uint64_t dropped = counters.DroppedFor(name.reason);
    // Zero reasons are skipped; with none left, the parentheses go too.
    if (dropped == 0) continue;
    if (!reasons.empty()) reasons += ", ";
    reasons += std::to_string(dropped) + " " + std::string(name.logWords);
  }
  return reasons.empty() ? text : text + " (" + reasons + ")";
}

DropCounts DropCountsOf(const FlowCounters& counters) {
  DropCounts counts;
  // `name.count` is a member pointer choosing which field of `counts` to fill.
  for (const DropReasonName& name : kDropReasonNames) counts.*name.count = counters.DroppedFor(name.reason);
  return counts;
}

}  // namespace brisko::hub
