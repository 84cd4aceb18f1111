#pragma once
// The store's backend on QSettings (organisation "Halvern", application
// "Brisko Manager"): the registry key Software\Halvern\Brisko Manager on
// Windows, $XDG_CONFIG_HOME/Halvern/Brisko Manager.conf (else under
// ~/.config) on Linux. The only place in the system that knows QSettings.
//
// Writes reach the file at Commit, through a temporary file renamed into
// place under a lock file: a reader sees the old store or the new one,
// never half of one. A failed commit leaves the file as it was. Nothing is
// changed while a link or another user's file stands in the store's place,
// or its folder is a link or another user's (SafeFile.h): the first write
// or erase throws UserError "cannot replace <file>: it is a symbolic link;
// remove it" and the like, so no target elsewhere is ever written.

#include <memory>
#include <string>

#include "BridgeStore.h"

namespace brisko {

// Where the store lives on this system, read afresh at each call so that
// XDG_CONFIG_HOME set before an open (tests, portable use) takes effect.
std::string SettingsStorePath();

// Opens the user's store; each load, save or single value access opens its
// own and drops it when done. Throws UserError when the store's place cannot
// hold it (a folder where the file should be, a file where a parent folder
// should be) or when the file cannot be read or parsed, so that nothing is
// ever saved over a store that could not be read.
std::unique_ptr<StoreBackend> OpenSettingsStore();

}  // namespace brisko
