#pragma once
// An RFC 2217 server's report on its port, in the words of the status
// document: what a user compares with what the program set (the program's
// DTR, RTS and break among them, as the server put them on its port), and
// the modem lines as the device drives them.

#include <optional>
#include <string>
#include <vector>

#include "BridgeStatus.h"
#include "Rfc2217Stage.h"

namespace brisko::hub {

// In display order; a setting the server has not confirmed, or a state it
// has not notified, is left out rather than guessed.
std::vector<RemoteValue> RemoteValuesOf(const RemoteStatus& remote);

// What the user may change, from how the server answered: a server that
// does not speak RFC 2217 is most likely a raw one.
std::optional<std::string> HintOf(const RemoteStatus& remote);

}  // namespace brisko::hub
