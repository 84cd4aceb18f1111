// The store's rules over an in-memory backend: what a save writes and in
// which order, what a failed load protects, and how errors pass out. The
// value-by-value reading rules are shown over real INI files in
// tests/qtsupport/SettingsStoreTest.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BridgeBuilder.h"
#include "BridgeStore.h"
#include "MemoryStore.h"
#include "UserError.h"

namespace brisko {
namespace {

using test::MemoryStore;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A complete bridge for the given slot, COM name and port. The name holds a comma and a blank, so
// a backend form that split or quoted texts would show in the comparisons.
TBridgeRec Bridge(std::uint8_t index, const char* com, std::int32_t port) {
  return test::BridgeBuilder::Blank()
      .Index(index)
      .Com(com)
      .Baud(115200)
      .Emulate(true)
      .Connect(cnCts)
      .Server("127.0.0.1", port)
      .Name("Smith, John")
      .Delay(500)
      .TxDelay(10)
      .RxDelay(10);
}

// A section written as a save writes it, for the failed-load fixtures.
void PutBridge(MemoryStore& store, int slot, std::int32_t port) {
  // Sections are named by slot number after one backslash, so slot 3 lives in "Bridges\3".
  const std::string section = "Bridges\\" + std::to_string(slot);
  // Protocol, Line and Device are left out, so these sections also stand for ones that lack the
  // three values; loading must accept them.
  for (const char* name : {"Index", "COM", "Baud", "Emulate", "Connect", "IP", "Delay", "TXDelay", "RXDelay", "Name"}) {
    // Wrapping the literal in std::string compares the letters; two plain character pointers would
    // compare addresses.
    store.Put(section, name, name == std::string("COM") ? "COM" + std::to_string(slot) : "1");
  }
  store.Put(section, "Port", std::to_string(port));
}

// The log lines for a run of erased slots, both ends included.
std::vector<std::string> Erases(int from, int to) {
  std::vector<std::string> log;
  for (int n = from; n <= to; ++n) log.push_back("erase Bridges\\" + std::to_string(n));
  return log;
}

TEST(SaveBridges, WritesEveryStoredFieldInItsOrderAndTextFormThenCommitsOnce) {
  TBridgeSlots slots{};
  // The slot number picks the section and `Index` is a stored value of its own; here both are 3.
  slots[3] = Bridge(3, "COM5", 9761);
  slots[3].EditFlag = 1;  // the editor's handshake is never stored
  slots[3].Emulate = false;
  slots[3].Connect = 255;
  slots[3].Baud = -9600;
  slots[3].Delay = 0;
  slots[3].Protocol = BridgeProtocol::Rfc2217;
  // Stored as one short text, the data bits followed by a letter for the parity: 7 and odd give
  // "7O".
  slots[3].Line = {7, Parity::Odd};
  slots[3].Device = PortDevice::Cuse;
  MemoryStore store;

  // The empty last argument says that no slot is unread, so the save may touch each of the ten
  // sections.
  SaveBridges(store, slots, {});

  // Slots are handled in rising order, and a free slot is erased even when it has no section. The
  // log therefore runs: erase 1 and 2, fourteen writes for slot 3, erase 4 to 10, one commit.
  std::vector<std::string> expected = Erases(1, 2);
  for (const char* write :
       {"Index=3", "COM=COM5", "Baud=-9600", "Emulate=0", "Connect=255", "IP=127.0.0.1", "Port=9761", "Delay=0",
        "TXDelay=10", "RXDelay=10", "Name=Smith, John", "Protocol=rfc2217", "Line=7O", "Device=cuse"}) {
    expected.push_back(std::string("write Bridges\\3 ") + write);
  }
  for (const auto& erase : Erases(4, 10)) expected.push_back(erase);
  expected.emplace_back("commit");
  // The match is exact in content and order, so an extra line, such as a stored EditFlag or a
  // second commit, fails it.
  EXPECT_THAT(store.log, ElementsAreArray(expected));
}

TEST(SaveBridges, WritesASlotOnlyWhenItsPortIsOneOrMore) {
  struct Case {
    const char* name;
    std::int32_t port;
    const char* firstStep;
  };
  // The port alone decides whether a slot counts as used: 1 and above is written, 0 and below has
  // its section erased.
  const std::vector<Case> cases = {
      {"port 1 is the lowest stored", 1, "write Bridges\\1 Index=1"},
      {"port 65535 is stored", 65535, "write Bridges\\1 Index=1"},
      {"port 0 marks a free slot", 0, "erase Bridges\\1"},
      {"a negative port stays in memory only", -5, "erase Bridges\\1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBridgeSlots slots{};
    slots[1] = Bridge(1, "COM1", c.port);
    MemoryStore store;
    // The section exists before the save, so the erasing rows take away something real. Filling
    // the store this way adds nothing to its log, which the check of the first entry relies on.
    PutBridge(store, 1, 4000);

    SaveBridges(store, slots, {});

    ASSERT_THAT(store.log, Not(IsEmpty()));
    // Slot 1 is handled first, so the first log entry already tells whether it was written or
    // erased.
    EXPECT_EQ(store.log.front(), c.firstStep);
  }
}

TEST(LoadBridges, StopsAtAValueOfAnotherKindKeepingEarlierSlotsAndMarkingTheRestUnread) {
  struct Case {
    const char* name;
    int failingSlot;
    const char* failingValue;
    std::vector<int> loaded;
  };
  // The failing value sits at the start, in the middle and at the very end of the load. The last
  // row shows that a slot counts as loaded only once its final value has been read.
  const std::vector<Case> cases = {
      {"the Port of the first stored section", 2, "Port", {}},
      {"the IP of a middle section, after Index and COM were filled", 5, "IP", {2}},
      {"the Name, the last value of the last section", 10, "Name", {2, 5, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore store;
    // Slots 1, 3, 4, 6, 7 and 9 have no section, which lets the test tell an empty slot before the
    // failure from one after it.
    for (int slot : {2, 5, 8, 10}) PutBridge(store, slot, 4000 + slot);
    store.PutNonText("Bridges\\" + std::to_string(c.failingSlot), c.failingValue);
    TBridgeSlots slots{};
    std::vector<int> reported;

    // The callback is told of each slot that was loaded whole, in order; the failing slot is not
    // reported.
    const LoadOutcome outcome = LoadBridges(store, slots, [&](int n) { reported.push_back(n); });

    // An assertion that stops the test, since the next line reads the optional.
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(*outcome.error, std::string("Invalid data type for '") + c.failingValue + "'");
    EXPECT_EQ(reported, c.loaded);
    for (int n = kFirstBridgeSlot; n <= kLastBridgeSlot; ++n) {
      SCOPED_TRACE("slot " + std::to_string(n));
      const auto slot = static_cast<std::size_t>(n);
      // From the failing slot on, each slot is unread, those without a section too. With a failure
      // in slot 5, slots 5 to 10 are marked and 1 to 4 are not, although 1, 3 and 4 are empty.
      EXPECT_EQ(outcome.unread.test(slot), n >= c.failingSlot);
      const bool loaded = std::find(c.loaded.begin(), c.loaded.end(), n) != c.loaded.end();
      if (loaded) {
        EXPECT_EQ(slots[slot].Port, 4000 + n);
      } else {
        EXPECT_TRUE(slots[slot] == TBridgeRec{});  // the half-filled slot is cleared whole
      }
    }
  }
}

// A value that is missing, or does not convert, reads as a new bridge has
// it; only the pair's number has a fallback of its own.
TEST(LoadBridges, WhatASectionLacksReadsAsANewBridgeHasIt) {
  MemoryStore store;
  // A port is enough to make a section a bridge; the other values are missing here.
  store.Put("Bridges\\4", "Port", "9761");
  // COM, IP and Name are not in this list because they are texts, for which "unknown" would be a
  // valid value.
  for (const char* name :
       {"Index", "Baud", "Emulate", "Connect", "Delay", "TXDelay", "RXDelay", "Protocol", "Line", "Device"}) {
    store.Put("Bridges\\5", name, "unknown");
  }
  store.Put("Bridges\\5", "Port", "40005");
  TBridgeSlots slots{};
  // Text that does not convert is no error, unlike a value of another kind, which ends the load.
  ASSERT_FALSE(LoadBridges(store, slots, [](int) {}).error);

  for (const auto& [slot, port] : {std::pair{4, 9761}, std::pair{5, 40005}}) {
    SCOPED_TRACE(slot);
    TBridgeRec expected = NewBridgeDefaults();
    // The fallback for the pair's number is 1 in both slots, not the number of the slot and not
    // the new bridge's own value.
    expected.Index = 1;
    expected.Port = port;
    EXPECT_EQ(slots.at(static_cast<std::size_t>(slot)), expected);
  }
}

// Each stored value read back as it was written, at a value no fallback
// gives, so that a value written under one name and read under another, or
// in another form, shows.
TEST(LoadBridges, ReadsEveryStoredValueBackAsSaved) {
  // `name` serves both as the label of the row and as the stored value's name that the log is
  // searched for, so it must be spelled as the store spells it.
  struct Case {
    const char* name;
    void (*change)(TBridgeRec&);
  };
  // One field is changed per row, so a failure points at a single value. Negative numbers, 255,
  // 65535 and 2147483647 must come back unchanged rather than be clamped or replaced by a
  // fallback.
  const std::vector<Case> cases = {
      {"Index", [](TBridgeRec& b) { b.Index = 255; }},
      {"COM", [](TBridgeRec& b) { b.COM = "COM19"; }},
      {"Baud", [](TBridgeRec& b) { b.Baud = -115200; }},
      {"Emulate", [](TBridgeRec& b) { b.Emulate = !b.Emulate; }},
      {"Connect", [](TBridgeRec& b) { b.Connect = 200; }},
      {"IP", [](TBridgeRec& b) { b.IP = "[fe80::1]"; }},
      {"Port", [](TBridgeRec& b) { b.Port = 65535; }},
      {"Delay", [](TBridgeRec& b) { b.Delay = 0; }},
      {"TXDelay", [](TBridgeRec& b) { b.TXDelay = -1; }},
      {"RXDelay", [](TBridgeRec& b) { b.RXDelay = 2147483647; }},
      {"Name", [](TBridgeRec& b) { b.Name = "Smith, John"; }},
      {"Protocol", [](TBridgeRec& b) { b.Protocol = BridgeProtocol::Rfc2217; }},
      {"Line",
       [](TBridgeRec& b) {
         b.Line = {5, Parity::Space};
       }},
      {"Device", [](TBridgeRec& b) { b.Device = PortDevice::Cuse; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBridgeSlots saved{};
    // Starting from the defaults makes the changed field, together with the index 7, the part that
    // stands out. The default port has to be 1 or more, or the slot would be erased instead of
    // written.
    saved[7] = NewBridgeDefaults();
    saved[7].Index = 7;
    c.change(saved[7]);
    MemoryStore store;
    SaveBridges(store, saved, {});
    // Shows that the value really was written under this name; a round trip alone would also pass
    // if the save and the load shared a wrong name.
    EXPECT_THAT(store.log, Contains(HasSubstr(std::string("write Bridges\\7 ") + c.name + "=")));

    TBridgeSlots loaded{};
    ASSERT_FALSE(LoadBridges(store, loaded, [](int) {}).error);

    // Compares the whole record, so a change that spills over into another field fails too.
    EXPECT_EQ(loaded[7], saved[7]);
  }
}

TEST(SaveBridges, LeavesTheSectionsOfUnreadSlotsAsTheyAre) {
  MemoryStore store;
  for (int slot : {2, 5, 8}) PutBridge(store, slot, 4000 + slot);
  // Slot 2 loads, slot 5 stops the load at its IP, and slot 8 is never reached, so slots 5 to 10
  // are unread.
  store.PutNonText("Bridges\\5", "IP");
  TBridgeSlots slots{};
  const LoadOutcome outcome = LoadBridges(store, slots, [](int) {});
  // A copy taken after the failed load and before the save, to compare the protected sections with
  // later.
  const auto before = store.sections;

  // What the manager does next: add a bridge, then delete the loaded one.
  const std::optional<int> added = FirstFreeSlot(slots, outcome.unread);
  // Slot 1 is free and was read. Unread slots are passed in as well, because they look empty in
  // memory while their sections may still hold a bridge.
  ASSERT_EQ(added, 1);
  slots[1] = Bridge(1, "COM9", 9761);
  slots[2] = TBridgeRec{};
  SaveBridges(store, slots, outcome.unread);

  // The save must neither write nor erase an unread slot: their records in memory are blank, and
  // treating them as free would delete bridges that were just not read.
  for (int n = 5; n <= kLastBridgeSlot; ++n) {
    EXPECT_THAT(store.log, Not(Contains(HasSubstr("Bridges\\" + std::to_string(n))))) << "slot " << n;
  }
  // Slot 5 keeps even the value that could not be read, and slot 8 keeps its intact bridge.
  EXPECT_TRUE(store.sections.at("Bridges\\5") == before.at("Bridges\\5"));
  EXPECT_TRUE(store.sections.at("Bridges\\8") == before.at("Bridges\\8"));
  // Slot 2 was read and then cleared by the user, so its section does go; the protection covers
  // the unread slots and no others.
  EXPECT_EQ(store.sections.count("Bridges\\2"), 0U);
  // The blank after the 1 keeps the search from matching "Bridges\10".
  EXPECT_THAT(store.log, Contains(HasSubstr("write Bridges\\1 ")));
  EXPECT_EQ(store.log.back(), "commit");
}

TEST(SaveBridges, AFailedWriteStopsTheSaveWithTheBackendsErrorAndNeverCommits) {
  struct Case {
    const char* name;
    std::optional<std::string> failWriteOf;
    bool failCommit;
    const char* message;
  };
  // One row fails in the middle of the writes and the other after the last of them. The message
  // names the value that failed, with 'commit' in its place when the commit itself fails.
  const std::vector<Case> cases = {
      {"a value that cannot be set", "Baud", false, "Failed to set data for 'Baud'"},
      {"a commit that cannot be made durable", std::nullopt, true, "Failed to set data for 'commit'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBridgeSlots slots{};
    slots[2] = Bridge(2, "COM2", 9761);
    slots[4] = Bridge(4, "COM4", 9762);
    MemoryStore store;
    store.failWriteOf = c.failWriteOf;
    store.failCommit = c.failCommit;

    EXPECT_THAT([&] { SaveBridges(store, slots, {}); }, ThrowsMessage<UserError>(StrEq(c.message)));
    // The in-memory store logs a commit only when it succeeds, so this holds for the failing
    // commit too.
    EXPECT_THAT(store.log, Not(Contains("commit")));
    // With a failing Baud in slot 2 the save ends there and slot 4 is never touched. A failing
    // commit comes after slot 4 was written, so the check would not hold for that row.
    if (c.failWriteOf) {
      EXPECT_THAT(store.log, Not(Contains(HasSubstr("Bridges\\4"))));
    }
  }
}

TEST(HubCommand, IsTheRootValueCommandWrittenAndReadUnchanged) {
  MemoryStore store;
  // A command that was never stored reads as an empty text and not as an error.
  EXPECT_EQ(ReadHubCommand(store), "");

  // Quotes, a comma, backslashes and a non-ASCII letter: characters that a store might quote,
  // split or escape. The text must come back byte for byte.
  const std::string params = "--baud=9600 \"a, b\" C:\\path\\ ü";
  WriteHubCommand(store, params);

  // The root section has an empty name, which leaves two blanks in the log line. Writing the
  // command commits by itself, without a SaveBridges call.
  EXPECT_THAT(store.log, ElementsAre("write  command=" + params, "commit"));
  EXPECT_EQ(ReadHubCommand(store), params);
}

TEST(HubCommand, AValueOfAnotherKindIsAnError) {
  MemoryStore store;
  store.PutNonText("", "command");
  // A stored value that is not text is reported by name and not passed off as a missing one, which
  // would read as an empty command.
  EXPECT_THAT([&] { ReadHubCommand(store); }, ThrowsMessage<UserError>(StrEq("Invalid data type for 'command'")));
}

}  // namespace
}  // namespace brisko
