#pragma once
// Reading the hub's argument vector into a HubConfig, through the grammar of
// HubCommand.h: anything outside it is refused (HubUsageError) before the
// hub opens anything. The text's filter names are left behind: the hub
// needs only what each bridge is to do.

#include <string>
#include <vector>

#include "HubCommand.h"
#include "HubConfig.h"

namespace brisko::hub {

// `args` excludes the program name.
HubConfig ParseHubArguments(const std::vector<std::string>& args);

}  // namespace brisko::hub
