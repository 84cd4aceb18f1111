#include "SettingsStore.h"

#include "UserError.h"

namespace brisko {

// Placeholder until the store lands.
std::unique_ptr<StoreBackend> OpenSettingsStore() { throw UserError("store not built yet"); }

}  // namespace brisko
