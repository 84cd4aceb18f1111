#include "BridgeStore.h"

#include "UserError.h"

namespace brisko {

// Placeholder until the store lands.
LoadOutcome LoadBridges(StoreBackend&, TBridgeSlots&, const std::function<void(int)>&) { return {}; }
void SaveBridges(StoreBackend&, const TBridgeSlots&, const SlotSet&) { throw UserError("store not built yet"); }
std::string ReadHubCommand(StoreBackend&) { return {}; }
void WriteHubCommand(StoreBackend&, std::string_view) { throw UserError("store not built yet"); }

}  // namespace brisko
