#include "BridgeRec.h"

namespace brisko {

std::optional<int> FindBridgeSlot(const TBridgeSlots& slots, std::string_view portName) {
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
    if (slots[static_cast<std::size_t>(n)].COM == portName) return n;
  }
  return std::nullopt;
}

std::optional<int> FirstFreeSlot(const TBridgeSlots& slots, const SlotSet& unavailable) {
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
    const auto slot = static_cast<std::size_t>(n);
    if (slots[slot].Port == 0 && !unavailable.test(slot)) return n;
  }
  return std::nullopt;
}

void ClearBridgeSlots(TBridgeSlots& slots) {
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) slots[static_cast<std::size_t>(n)] = TBridgeRec{};
}

}  // namespace brisko
