#pragma once
// What a bridge tells of its server side, built apart from the state
// machine that decides it (ServerLink): the log lines of its changes.

#include <optional>
#include <string>

#include "BridgeStatus.h"
#include "ServerLink.h"

namespace brisko::hub {

// The log line of an entered state, or nullopt for a change told otherwise:
// a failure by the text of its retry, a try after a failure by its outcome.
// `waitingText` says what the bridge waits for; `peer` is "host:port".
std::optional<std::string> EnteredText(const ServerLink::Entered& entered, const std::string& waitingText,
                                       const std::string& peer);

// What follows a failure's text in the log: its state with the delay, and
// the wall clock time of the next try.
std::string RetryText(BridgeState failure, const ServerLink::Retry& retry);

}  // namespace brisko::hub
