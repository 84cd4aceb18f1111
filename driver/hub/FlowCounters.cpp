#include "FlowCounters.h"

#include <array>
#include <string_view>

namespace brisko::hub {

namespace {

// In DropReason's order.
constexpr std::array<std::string_view, kDropReasonCount> kDropWords = {
    "with no program", "with no connection", "as the connect failed", "with no hub", "as the link was lost"};

}  // namespace

std::string FlowText(const FlowCounters& counters, std::size_t held) {
  std::string text = std::to_string(counters.taken) + " taken, " + std::to_string(counters.delivered) + " delivered, " +
                     std::to_string(held) + " held, " + std::to_string(counters.DroppedTotal()) + " dropped";
  std::string reasons;
  for (std::size_t reason = 0; reason < kDropReasonCount; ++reason) {
    if (counters.dropped.at(reason) == 0) continue;
    if (!reasons.empty()) reasons += ", ";
    reasons += std::to_string(counters.dropped.at(reason)) + " " + std::string(kDropWords.at(reason));
  }
  return reasons.empty() ? text : text + " (" + reasons + ")";
}

}  // namespace brisko::hub
