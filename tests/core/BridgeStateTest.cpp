// The link states' one table: every state has exactly one row, in its
// place; its key reads back as that state and no other text does, and its
// words open what people are shown of it.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "BridgeStatus.h"

namespace brisko {
namespace {

using namespace std::chrono_literals;

// Without a default, the switch makes the compiler refuse a new state
// until it is handled here, so the table's last row is the last state.
constexpr bool IsLastState(BridgeState state) {
  switch (state) {
    case BridgeState::Waiting:
    case BridgeState::Connecting:
    case BridgeState::Connected:
    case BridgeState::Retrying:
    case BridgeState::HostNotFound:
      return false;
    case BridgeState::Refused:
      return true;
  }
  return false;
}

TEST(BridgeStateNames, EveryStateHasExactlyOneRowInItsPlace) {
  std::set<std::string_view> keys;
  std::set<std::string_view> words;
  for (std::size_t i = 0; i < kBridgeStateNames.size(); ++i) {
    const BridgeStateName& name = kBridgeStateNames.at(i);
    EXPECT_EQ(static_cast<std::size_t>(name.state), i) << name.key;
    EXPECT_EQ(IsLastState(name.state), i + 1 == kBridgeStateNames.size()) << name.key;
    keys.insert(name.key);
    words.insert(name.words);
  }
  EXPECT_EQ(keys.size(), kBridgeStateNames.size()) << "two states share a key";
  EXPECT_EQ(words.size(), kBridgeStateNames.size()) << "two states share their words";
}

TEST(BridgeStateNames, EachKeyReadsBackAsItsState) {
  for (const BridgeStateName& name : kBridgeStateNames) {
    SCOPED_TRACE(name.key);
    EXPECT_EQ(StateName(name.state), name.key);
    EXPECT_EQ(StateWords(name.state), name.words);
    EXPECT_EQ(BridgeStateOf(name.key), name.state);
  }
}

TEST(BridgeStateNames, NoOtherTextIsAState) {
  for (const std::string_view text :
       {"", "Waiting", "host not found", "host_not_found", "connected ", "waiting for a program"}) {
    EXPECT_EQ(BridgeStateOf(text), std::nullopt) << text;
  }
}

TEST(BridgeStateNames, WhatPeopleAreShownOfAStateBeginsWithItsWords) {
  for (const BridgeStateName& name : kBridgeStateNames) {
    SCOPED_TRACE(name.key);
    BridgeStatus bridge;
    bridge.state = name.state;
    bridge.retryIn = 3000ms;
    EXPECT_TRUE(StateText(bridge).starts_with(name.words)) << StateText(bridge);
  }
}

}  // namespace
}  // namespace brisko
