#pragma once
// What a bridge's link to its server is doing, and the words for each
// state: its key in the status document and the words with which the
// status table, `brisko` and the hub's log tell it to people.
//
// A new state is an enumerator and a row of kBridgeStateNames, in the
// enumerator's place; StateText (BridgeStatus.h) says how its times show.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "WordTable.h"

namespace brisko {

enum class BridgeState : std::uint8_t {
  Waiting,       // for a program to open a connect-on-open port, or for the connect signal
  Connecting,    // a connect is under way
  Connected,     // since `since`
  Retrying,      // a connect failed for another reason; the next in `retryIn`
  HostNotFound,  // the server name did not resolve; the next try in `retryIn`
  Refused,       // the server refused the connection; the next try in `retryIn`
};

struct BridgeStateName {
  BridgeState state;
  std::string_view key;    // in the status document: "host-not-found"
  std::string_view words;  // for people: "host not found (retry in 3 s)", "connecting to 10.0.0.5:7000"
};

inline constexpr std::array<BridgeStateName, 6> kBridgeStateNames = {{
    {BridgeState::Waiting, "waiting", "waiting for a program"},
    {BridgeState::Connecting, "connecting", "connecting"},
    {BridgeState::Connected, "connected", "connected"},
    {BridgeState::Retrying, "retrying", "retrying"},
    {BridgeState::HostNotFound, "host-not-found", "host not found"},
    {BridgeState::Refused, "refused", "refused"},
}};

// The rows stand in the enumerators' order, so a state is also the index
// of its row.
static_assert(InValueOrder(kBridgeStateNames, &BridgeStateName::state),
              "kBridgeStateNames must list the states in their order");

// The key of `state` in the status document ("host-not-found").
constexpr std::string_view StateName(BridgeState state) {
  return kBridgeStateNames.at(static_cast<std::size_t>(state)).key;
}

// The words of `state` for people, without its times ("host not found").
constexpr std::string_view StateWords(BridgeState state) {
  return kBridgeStateNames.at(static_cast<std::size_t>(state)).words;
}

// The state whose key is `key`, written exactly as StateName writes it;
// nullopt for any other text.
constexpr std::optional<BridgeState> BridgeStateOf(std::string_view key) {
  return LookUp(kBridgeStateNames, &BridgeStateName::key, key, &BridgeStateName::state);
}

}  // namespace brisko
