#pragma once
// Which programs hold the pseudo-terminals' slaves: the processes with a
// descriptor open on one, found by a scan of /proc.
//
// Only the processes the system shows us are found: those of our own user,
// as a rule. The scan runs when someone asks for the status, never on its
// own. A process that ends during the scan is passed over.

#include <map>
#include <string>
#include <vector>

#include "BridgeStatus.h"

namespace brisko::hub {

// The holders of each of `paths` (e.g. "/dev/pts/4"), by path, ordered by
// process id; a path that nobody holds has an empty list. A holder's
// program is its executable's file name, else the kernel's short name.
// `procRoot` is a seam for tests.
std::map<std::string, std::vector<PortHolder>> FindHolders(const std::vector<std::string>& paths,
                                                           const std::string& procRoot = "/proc");

}  // namespace brisko::hub
