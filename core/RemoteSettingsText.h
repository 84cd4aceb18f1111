#pragma once
// What an RFC 2217 server confirmed of its port, in the words people read:
// "RFC 2217 agreed, 9600 baud, 7 data bits, even parity, 1 stop bit, no flow
// control, DTR on, RTS off, CTS off, DSR on". brisko and the manager show the same words; the
// status document keeps the hub's names and values (BridgeStatus.h).

#include <string>
#include <vector>

#include "BridgeStatus.h"

namespace brisko {

// The values in their order, joined with ", "; a value of a name this
// reader does not know is shown as "<name> <value>". "" for no values.
std::string RemoteSettingsText(const std::vector<RemoteValue>& values);

}  // namespace brisko
