#pragma once
// The hub's parameter text, composed from the bridge list: the rows give a
// HubCommand, which the grammar of HubCommand.h writes. The text begins
// with one blank and ends with the last bridge's server port.

#include <string>
#include <vector>

#include "BridgeRec.h"

namespace brisko {

// `rowCaptions` are the list's port names in display order (at least one,
// at most ten); each row's record is the slot that FindBridgeSlot gives for
// its caption. Throws UserError naming the port when a caption has no slot
// or its bridge's server address breaks the rules of ServerAddress.h. An
// IPv6 server address goes to the hub in brackets; any other stands as stored.
// The command reconnects after 10000 ms; each row's bridge gets a connect
// filter named after its slot unless its Connect is cnAlways or more, with
// its Delay when that is above 0. The settings beyond the editor's reach
// the bridge's own options (BridgeConfig in HubConfig.h) from its record;
// a bridge whose settings are all their defaults has the same text as
// before any of them existed.
std::string BuildHubParams(const std::vector<std::string>& rowCaptions, const TBridgeSlots& slots);

}  // namespace brisko
