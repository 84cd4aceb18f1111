/*
 * Looks up one bridge in a cached status document and asks the hub for a new one when the cached
 * one is 100 ms old or more.
 */
#include "HubCounts.h"

#include <algorithm>
#include <stdexcept>

#include "StatusClient.h"

namespace brisko::bench {

namespace {

constexpr auto kFresh = std::chrono::milliseconds(100);

}  // namespace

const BridgeStatus& HubCounts::Of(const std::string& port, Clock::time_point now) {
  if (read_ == Clock::time_point{} || now - read_ >= kFresh) {
    StatusAnswer answer = AskHubStatus(socketPath_);
    if (answer.outcome != StatusOutcome::Answered) {
      throw std::runtime_error("cannot read the hub's counts: " + answer.reason);
    }
    document_ = std::move(answer.document);
    read_ = now;
  }
  const auto found = std::find_if(document_.bridges.begin(), document_.bridges.end(),
                                  [&port](const BridgeStatus& bridge) { return bridge.port == port; });
  if (found == document_.bridges.end()) throw std::runtime_error("the hub's status has no " + port);
  // Points into the cached document, so it is good only until a later call fetches a new one.
  return *found;
}

}  // namespace brisko::bench
