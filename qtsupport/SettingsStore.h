#pragma once
// The store's backend on QSettings (organisation "Halvern", application
// "Brisko Manager"): the registry key Software\Halvern\Brisko Manager on
// Windows, $XDG_CONFIG_HOME/Halvern/Brisko Manager.conf on Linux.

#include <memory>

#include "BridgeStore.h"

namespace brisko {

// Opens the user's store. Throws UserError when the store's place cannot
// hold it (e.g. a directory where the file should be).
std::unique_ptr<StoreBackend> OpenSettingsStore();

}  // namespace brisko
