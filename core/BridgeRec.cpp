/*
 * Finds, clears, compares and fills in bridge records by plain scans from slot 1 up, so the
 * scratch record in slot 0 is neither matched nor wiped.
 */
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
    // Port alone decides: a slot that has a COM name but Port 0 is handed out, unless the caller
    // marks it unavailable.
    if (slots[slot].Port == 0 && !unavailable.test(slot)) return n;
  }
  return std::nullopt;
}

void ClearBridgeSlots(TBridgeSlots& slots) {
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) slots[static_cast<std::size_t>(n)] = TBridgeRec{};
}

TBridgeRec NewBridgeDefaults() {
  TBridgeRec bridge;
  bridge.COM = "COM3";
  bridge.Baud = 9600;
  bridge.Emulate = true;
  bridge.Connect = cnDsr;
  bridge.IP = "192.168.0.99";
  bridge.Port = 9761;
  bridge.Delay = 500;
  bridge.TXDelay = 10;
  bridge.RXDelay = 10;
  return bridge;
}

bool SameBridge(const TBridgeRec& a, const TBridgeRec& b) {
  // With b's EditFlag in the copy, the defaulted == ignores just that field; a field added to the
  // record later is compared too.
  TBridgeRec left = a;
  left.EditFlag = b.EditFlag;
  return left == b;
}

}  // namespace brisko
