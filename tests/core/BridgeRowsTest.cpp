// The list rows: kept in the list's text order through every change.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "BridgeBuilder.h"
#include "BridgeRows.h"

namespace brisko {
namespace {

using ::testing::ElementsAreArray;

// The server port doubles as a tag that tells bridges with the same name apart in the expected
// rows.
TBridgeRec Bridge(const char* com, std::int32_t serverPort) {
  return test::BridgeBuilder::Blank().Com(com).Server("127.0.0.1", serverPort);
}

// Rows as "<port name>:<server port>", to tell rows of equal names apart.
std::vector<std::string> Shown(const BridgeRows& rows) {
  std::vector<std::string> shown;
  for (const BridgeRow& row : rows.rows()) shown.push_back(row.portName + ":" + std::to_string(row.serverPort));
  return shown;
}

TEST(BridgeRows, StayInTheListsOrderThroughEveryChange) {
  struct Case {
    const char* about;
    std::vector<TBridgeRec> added;
    // Runs once all bridges are added; an empty lambda leaves the order produced by Add alone to
    // be checked.
    std::function<void(BridgeRows&)> change;
    std::vector<std::string> shown;
  };
  // Names compare as text, so "COM10" precedes "COM2" because '1' sorts before '2'. Renaming
  // "COM3" to "COM4" moves it behind "COM35", which it preceded before. In the last case "COM3" is
  // added first yet ends up second, so the case rule outranks the order of arrival.
  const Case cases[] = {
      {"two digits before one",
       {Bridge("COM2", 2), Bridge("COM10", 10), Bridge("COM3", 3)},
       [](BridgeRows&) {},
       {"COM10:10", "COM2:2", "COM3:3"}},
      {"equal names keep the order they came in",
       {Bridge("COM3", 1), Bridge("COM1", 2), Bridge("COM3", 3)},
       [](BridgeRows&) {},
       {"COM1:2", "COM3:1", "COM3:3"}},
      {"a renamed row moves to its place",
       {Bridge("COM3", 3), Bridge("COM35", 35)},
       [](BridgeRows& rows) { rows.Set(*rows.Find("COM3"), Bridge("COM4", 4)); },
       {"COM35:35", "COM4:4"}},
      {"find takes the first of equal names",
       {Bridge("COM3", 1), Bridge("COM3", 3)},
       [](BridgeRows& rows) { rows.Remove(*rows.Find("COM3")); },
       {"COM3:3"}},
      {"lower case first when only the case differs",
       {Bridge("COM3", 1), Bridge("com3", 2)},
       [](BridgeRows&) {},
       {"com3:2", "COM3:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    BridgeRows rows;
    for (const TBridgeRec& bridge : c.added) rows.Add(bridge);
    c.change(rows);
    // Matches position by position and in length, so a misplaced, lost or extra row fails.
    EXPECT_THAT(Shown(rows), ElementsAreArray(c.shown));
  }
}

TEST(BridgeRows, ShowTheBridgesListedFields) {
  TBridgeRec bridge = Bridge("COM7", 4001);
  bridge.Name = "Scale";
  BridgeRows rows;
  rows.Add(bridge);
  EXPECT_EQ(rows.rows().front(), (BridgeRow{"COM7", "127.0.0.1", 4001, "Scale"}));
  // Find wants the exact spelling, even though the ordering puts names that differ only in case
  // next to each other.
  EXPECT_EQ(rows.Find("com7"), std::nullopt) << "letter case counts";
}

}  // namespace
}  // namespace brisko
