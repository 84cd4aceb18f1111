#pragma once
// The hub's parameter text, composed from the bridge list.
//
// The text is both the hub's command line (after its quoted path) and the
// stored format that the launcher starts again, so its form is fixed to the
// byte: it begins with one blank and ends with the last bridge's server port.

#include <string>
#include <vector>

#include "BridgeRec.h"

namespace brisko {

// `rowCaptions` are the list's port names in display order (at least one,
// at most ten); each row's record is the slot that FindBridgeSlot gives for
// its caption. Throws UserError naming the port when a caption has no slot
// or its bridge's server address breaks the rules of ServerAddress.h. An
// IPv6 server address goes to the hub in brackets; any other stands as stored.
// An RFC 2217 bridge adds " --rfc2217=<line format>" right before its
// " --use-driver=tcp"; a raw bridge's text is the same as before protocols.
std::string BuildHubParams(const std::vector<std::string>& rowCaptions, const TBridgeSlots& slots);

}  // namespace brisko
