// The drop reasons' one table: every reason has exactly one row, in its
// place, and each of its names stands for it alone wherever it is shown:
// its key reads back from the status document into its own count, and its
// words name it in the status table.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "BridgeStatus.h"
#include "StatusSamples.h"
#include "StatusTable.h"

namespace brisko {
namespace {

// Without a default, the switch makes the compiler refuse a new reason
// until it is handled here, so the table's last row is the last reason.
constexpr bool IsLastReason(DropReason reason) {
  switch (reason) {
    case DropReason::NoProgram:
    case DropReason::NoConnection:
    case DropReason::ConnectFailed:
    case DropReason::NoHub:
      return false;
    case DropReason::LinkLost:
      return true;
  }
  return false;
}

TEST(DropReasonNames, EveryReasonHasExactlyOneRowInItsPlace) {
  for (std::size_t i = 0; i < kDropReasonNames.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kDropReasonNames.at(i).reason), i) << kDropReasonNames.at(i).key;
    EXPECT_EQ(IsLastReason(kDropReasonNames.at(i).reason), i + 1 == kDropReasonNames.size())
        << kDropReasonNames.at(i).key;
  }
  std::set<std::string_view> keys;
  std::set<std::string_view> words;
  std::set<std::string_view> logWords;
  for (const DropReasonName& name : kDropReasonNames) {
    keys.insert(name.key);
    words.insert(name.words);
    logWords.insert(name.logWords);
  }
  for (const std::size_t distinct : {keys.size(), words.size(), logWords.size()}) {
    EXPECT_EQ(distinct, kDropReasonCount) << "two reasons share a name";
  }
  for (const DropReasonName& one : kDropReasonNames) {
    for (const DropReasonName& other : kDropReasonNames) {
      EXPECT_EQ(one.count == other.count, one.reason == other.reason) << one.key << " counts as " << other.key;
    }
  }
}

// One bridge that dropped 7 bytes toward the server and 3 toward the port
// for `name`'s reason alone.
BridgeStatus DroppedFor(const DropReasonName& name) {
  BridgeStatus bridge = test::LiveBridge("COM5", "/run/brisko/COM5", "127.0.0.1", 7000, BridgeState::Waiting);
  bridge.toServer.dropped.*name.count = 7;
  bridge.toPort.dropped.*name.count = 3;
  return bridge;
}

TEST(DropReasonNames, EachKeyReadsBackFromTheDocumentAsItsOwnCount) {
  for (const DropReasonName& name : kDropReasonNames) {
    SCOPED_TRACE(name.key);
    const StatusDocument document{HubSummary{1234, std::nullopt}, {DroppedFor(name)}};
    const std::string json = ToJson(document);
    EXPECT_THAT(json, ::testing::HasSubstr("\"" + std::string(name.key) + "\":7"));
    EXPECT_THAT(json, ::testing::HasSubstr("\"" + std::string(name.key) + "\":3"));
    EXPECT_EQ(StatusFromJson(json), document);
  }
}

TEST(DropReasonNames, EachReasonIsNamedInTheStatusTableByItsWords) {
  for (const DropReasonName& name : kDropReasonNames) {
    SCOPED_TRACE(name.key);
    const std::vector<StatusFact> facts = BridgeFacts(DroppedFor(name));
    std::string dropped = "to server: 7 ";
    dropped.append(name.words).append("; to port: 3 ").append(name.words);
    EXPECT_THAT(facts, ::testing::Contains(StatusFact{"Dropped", dropped}));
  }
}

}  // namespace
}  // namespace brisko
