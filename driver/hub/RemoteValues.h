#pragma once
// An RFC 2217 server's report on its port, in the words of the status
// document: what a user compares with what the program set, and the modem
// lines as the device drives them.

#include <vector>

#include "BridgeStatus.h"
#include "Rfc2217Stage.h"

namespace brisko::hub {

// In display order; a setting the server has not confirmed, or a state it
// has not notified, is left out rather than guessed.
std::vector<RemoteValue> RemoteValuesOf(const RemoteStatus& remote);

}  // namespace brisko::hub
