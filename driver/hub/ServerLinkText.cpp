/*
 * Words the state changes for the log. A reconnect after a failure stays silent at Connecting and
 * is told at Connected, while a first try is told at both.
 */
#include "ServerLinkText.h"

namespace brisko::hub {

std::optional<std::string> EnteredText(const ServerLink::Entered& entered, const std::string& waitingText,
                                       const std::string& peer) {
  if (entered.state == BridgeState::Waiting) return waitingText;
  const bool toldWithPeer =
      entered.state == BridgeState::Connected || (entered.state == BridgeState::Connecting && !entered.afterFailure);
  if (!toldWithPeer) return std::nullopt;
  return std::string(StateWords(entered.state)) + " to " + peer;
}

std::string RetryText(BridgeState failure, const ServerLink::Retry& retry) {
  // Only the state and delay are filled in, enough to borrow the status's own wording.
  BridgeStatus told;
  told.state = failure;
  told.retryIn = retry.wait;
  return "; " + StateText(told) + ", next try at " + ClockText(StatusTimeOf(retry.at));
}

}  // namespace brisko::hub
