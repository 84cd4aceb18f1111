/*
 * Pins down the rules of the bridge slot table and its records: finding a slot by name, choosing a
 * free one, cutting texts to capacity, copying and clearing, protocol words and the defaults of a
 * new bridge. The two searches read different fields, FindBridgeSlot the name and FirstFreeSlot
 * the port, so a record with a name but port 0 is found by the one and handed out by the other.
 * Both pass over slot 0, which serves as the scratch record.
 */
#include <gtest/gtest.h>

#include <string>

#include "BridgeBuilder.h"
#include "BridgeRec.h"

namespace brisko {
namespace {

// The port decides whether a slot counts as taken, so a case that wants a used slot must pass a
// nonzero one.
TBridgeRec Bridge(std::string_view com, std::int32_t port) {
  return test::BridgeBuilder::Blank().Com(com).Server({}, port);
}

// A table with bridges placed in the given slots; the other slots stay clear.
TBridgeSlots SlotsWith(std::initializer_list<std::pair<int, TBridgeRec>> placed) {
  // The braces value-initialise the table, so slots not listed have an empty name and port 0,
  // which both searches rely on.
  TBridgeSlots slots{};
  for (const auto& [n, bridge] : placed) slots[static_cast<std::size_t>(n)] = bridge;
  return slots;
}

TEST(FindBridgeSlot, FindsTheLowestSlotWhoseNameMatchesExactly) {
  TBridgeSlots all{};
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
    // Each slot gets a name of its own, slot 1 "COM11" with port 9001 and so on. Slot 0 keeps its
    // empty name, so a search for "" that finds nothing also shows that slot 0 is skipped.
    all[static_cast<std::size_t>(n)] = Bridge("COM" + std::to_string(n + 10), 9000 + n);
  }
  struct Case {
    const char* what;
    TBridgeSlots slots;
    std::string name;
    std::optional<int> expected;
  };
  // The first case lists slot 7 before slot 4, so the answer 4 comes from slot order, not from the
  // order of placing.
  const Case cases[] = {
      {"a name held by two slots gives the lower", SlotsWith({{7, Bridge("COM3", 1)}, {4, Bridge("COM3", 2)}}), "COM3",
       4},
      {"a name held by no slot", SlotsWith({{4, Bridge("COM3", 1)}}), "COM4", std::nullopt},
      {"letter case counts", SlotsWith({{4, Bridge("COM3", 1)}}), "com3", std::nullopt},
      {"the empty name finds the lowest free slot", SlotsWith({{1, Bridge("COM3", 1)}}), "", 2},
      {"the empty name with every slot named", all, "", std::nullopt},
      {"a prefix is not equal", SlotsWith({{2, Bridge("COM12", 1)}}), "COM1", std::nullopt},
      {"slot 0 is never searched", SlotsWith({{0, Bridge("COM9", 1)}}), "COM9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindBridgeSlot(c.slots, c.name), c.expected);
  }
}

TEST(FirstFreeSlot, TakesTheLowestSlotWhosePortIsZero) {
  struct Case {
    const char* what;
    TBridgeSlots slots;
    // Slots set here are passed over even when their port is 0: with 1 and 2 set, an empty table
    // gives 3.
    SlotSet unavailable;
    std::optional<int> expected;
  };
  TBridgeSlots full{};
  for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) full[static_cast<std::size_t>(n)] = Bridge("COM1", 1);
  SlotSet firstTwo;
  firstTwo.set(1).set(2);
  // Only a port of exactly 0 means free. With -4 in slot 1 the answer is therefore 2, while a
  // named bridge with port 0 gives up its slot.
  const Case cases[] = {
      {"empty table", {}, {}, 1},
      {"slots 2 and 5 taken", SlotsWith({{2, Bridge("COM2", 1)}, {5, Bridge("COM5", 1)}}), {}, 1},
      {"then 1, 2 and 5 taken",
       SlotsWith({{1, Bridge("COM1", 1)}, {2, Bridge("COM2", 1)}, {5, Bridge("COM5", 1)}}),
       {},
       3},
      {"a listed bridge with port 0 counts as free", SlotsWith({{1, Bridge("COM1", 0)}}), {}, 1},
      {"a negative port does not", SlotsWith({{1, Bridge("COM1", -4)}}), {}, 2},
      {"every slot used", full, {}, std::nullopt},
      {"unread slots are never handed out", {}, firstTwo, 3},
      {"slot 0 is scratch, not a bridge slot", SlotsWith({{0, Bridge("COM1", 0)}, {1, Bridge("COM2", 1)}}), {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FirstFreeSlot(c.slots, c.unavailable), c.expected);
  }
}

TEST(BridgeRec, TextsAreCutToTheirCapacityInCharacters) {
  struct Case {
    const char* what;
    std::string assigned;
    std::string kept;
  };
  // Capacity counts characters, not bytes. In UTF-8 "ABCDEFGHIé" is 10 characters in 11 bytes and
  // stays whole; a limit of 10 bytes would cut the é in half.
  const Case comCases[] = {
      {"12 characters keep their first 10", "COM123456789", "COM1234567"},
      {"10 characters stay whole", "COM1234567", "COM1234567"},
      {"a two-byte character is one character", "COMé1234567", "COMé123456"},
      {"a cut never splits a sequence", "ABCDEFGHIé", "ABCDEFGHIé"},
      {"a cut after a multi-byte character", "ABCDEFGHIJ€", "ABCDEFGHIJ"},
      {"empty", "", ""},
  };
  for (const auto& c : comCases) {
    SCOPED_TRACE(c.what);
    TBridgeRec bridge;
    bridge.COM = c.assigned;
    EXPECT_EQ(bridge.COM.str(), c.kept);
  }
  // IP and Name both keep 21 characters. The kept name takes 23 bytes, since ü and ß need two
  // each.
  TBridgeRec bridge;
  bridge.IP = "1234567890123456789012345";
  bridge.Name = "Grüße aus der Werkhalle 7";
  EXPECT_EQ(bridge.IP.str(), "123456789012345678901");
  EXPECT_EQ(bridge.Name.str(), "Grüße aus der Werkhal");
}

TEST(BridgeRec, CopyTakesEveryFieldAndClearingFreesTheSlot) {
  TBridgeSlots slots{};
  // A reference into the table, so filling it writes slot 0 itself.
  TBridgeRec& scratch = slots[kScratchSlot];
  scratch = {1,
             3,
             "COM12",
             19200,
             true,
             cnRing,
             "10.1.1.20",
             9761,
             "Line 4",
             500,
             20,
             30,
             BridgeProtocol::Rfc2217,
             {7, Parity::Even}};
  // The copy takes the bookkeeping fields too: Index is 3 afterwards because the scratch record
  // already held 3, not because it was stored in slot 3.
  slots[3] = scratch;
  EXPECT_EQ(slots[3], scratch);
  EXPECT_EQ(slots[3].EditFlag, 1);
  EXPECT_EQ(slots[3].Index, 3);

  slots[3] = TBridgeRec{};
  EXPECT_EQ(slots[3].Port, 0);
  // The answer is 1, not 3, because slots 1 and 2 were never filled.
  EXPECT_EQ(FirstFreeSlot(slots), 1);
  EXPECT_EQ(slots[3], TBridgeRec{});

  ClearBridgeSlots(slots);
  EXPECT_EQ(slots[kScratchSlot].COM.str(), "COM12") << "clearing the bridges leaves the scratch slot alone";
}

// The words stand in the store, on brisko's command line and in its list,
// so they are read back exactly as written and nothing else is a protocol.
TEST(BridgeProtocol, WordsReadBackAsWrittenAndNoOtherText) {
  const struct {
    const char* text;
    std::optional<BridgeProtocol> protocol;
  } cases[] = {
      {"raw", BridgeProtocol::Raw}, {"rfc2217", BridgeProtocol::Rfc2217},
      {"RFC2217", std::nullopt},    {"rfc 2217", std::nullopt},
      {"", std::nullopt},           {"raw ", std::nullopt},
      {"telnet", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BridgeProtocolOf(c.text), c.protocol);
    // The way back from protocol to word is checked only for texts that name a protocol; for the
    // others there is no value to dereference.
    if (c.protocol) {
      EXPECT_EQ(BridgeProtocolWord(*c.protocol), c.text);
    }
  }
}

TEST(BridgeRec, ANewBridgeIsRawWithEightBitsAndNoParity) {
  const TBridgeRec bridge = NewBridgeDefaults();
  EXPECT_EQ(bridge.Protocol, BridgeProtocol::Raw);
  EXPECT_EQ(LineFormatText(bridge.Line), "8N");
}

}  // namespace
}  // namespace brisko
