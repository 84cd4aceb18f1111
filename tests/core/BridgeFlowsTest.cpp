// The flows without a window: each row sets up the store and the seams,
// runs one flow, and checks the steps it took across the seams in their
// order, its outcome, the slot table, the rows and what is stored. Each
// rule of the flows has its table here; the window's and brisko's tests
// drive one or two of its cases through the real widgets or the real program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BridgeBuilder.h"
#include "BridgeFlows.h"
#include "FlowFakes.h"
#include "HubParams.h"

namespace brisko {
namespace {

using test::EventLog;
using test::FlowRig;
using test::LocalBridge;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

using Placed = std::vector<std::pair<int, TBridgeRec>>;

// Slots that placed does not name stay value-initialised, which the flows take as free: {{2,
// COM2}} leaves slot 1 to the next add. Each number is used as an index as it is, so it must lie
// within the table.
TBridgeSlots SlotsWith(const Placed& placed) {
  TBridgeSlots slots{};
  for (const auto& [n, bridge] : placed) slots[static_cast<std::size_t>(n)] = bridge;
  return slots;
}

// A rig whose store holds `placed`, loaded as at start-up; the log starts after the load.
void Prepare(FlowRig& rig, const Placed& placed) {
  // The store is filled as if by another program, and the load then makes the flows know that
  // state, so a flow that runs next finds nothing to reload. Clearing the log last keeps the load
  // out of the steps that a test compares.
  rig.store.WrittenByAnother(SlotsWith(placed));
  ASSERT_EQ(rig.flows.LoadConfig().status, FlowStatus::Done);
  rig.log.clear();
}

// The captions in the order of the rows, which is by text and not by slot or number: COM10 comes
// before COM2.
std::vector<std::string> Captions(const FlowRig& rig) { return rig.flows.Rows().Captions(); }

// What every row of a table checks of the outcome.
struct Expected {
  FlowStatus status;
  OutcomeBox box;
  std::string text;  // empty: no text; else a part of it
  // The whole log in its order, not a part of it: an empty list means that nothing crossed the
  // seams. An add opens the editor as "edit 0", an edit as "edit 1"; "save" appears only when the
  // write went through.
  EventLog steps;
};

void ExpectOutcome(const FlowOutcome& outcome, const FlowRig& rig, const Expected& expected) {
  EXPECT_EQ(outcome.status, expected.status);
  EXPECT_EQ(outcome.box, expected.box);
  // An empty part would be found in any text, so the absence of a text needs a comparison of its
  // own.
  if (expected.text.empty()) {
    EXPECT_EQ(outcome.text, "");
  } else {
    EXPECT_THAT(outcome.text, HasSubstr(expected.text));
  }
  EXPECT_THAT(rig.log, ElementsAreArray(expected.steps));
  // Checked for every outcome, since a refusal or failure leaves a flow early and must release the
  // lock too.
  EXPECT_FALSE(rig.store.held) << "the lock outlived the flow";
}

// An add shows this same text for an exit code and for a tool that did not start; what tells them
// apart is the outcome's reason.
const std::string kInstallFailed =
    "Unable to create COM port! The port may be in use.\nPlease try with another port number.";
// Pair 1 with the values of LocalBridge: EmuBR follows Emulate and AddRITO follows TXDelay, as the
// edit cases show when they turn 10 into 25.
const std::string kInstallCom7 = "tool install 1 HiddenMode=yes PortName=COM7,EmuBR=yes,AddRTTO=0,AddRITO=10";

void AcceptCom7(TBridgeRec& scratch) {
  const std::uint8_t index = scratch.Index;  // the editor never writes it
  // This replaces the whole record, so Index is read before it and handed back as the third
  // argument.
  scratch = LocalBridge("COM7", 40007, index);
  scratch.Name = "Scale";
}

// --- Add --------------------------------------------------------------------

TEST(BridgeFlows, AddInstallsFirstThenKeepsAndSaves) {
  // The order under test is editor, lock, tool, save, unlock. The lock is not held while the user
  // types, and the bridge is stored only once its pair exists, so a tool that fails leaves nothing
  // to undo in the store.
  struct Case {
    const char* about;
    Placed stored;
    // Runs after the load, so what it breaks is met by the add and not by the load.
    std::function<void(FlowRig&)> arrange;
    Expected expected;
    int slot;  // where COM7 lands; 0: nowhere
  };
  const std::vector<Case> cases = {
      {"accepted, the tool succeeds",
       {{2, LocalBridge("COM2", 40002, 2)}},
       [](FlowRig& rig) { rig.editor.accept = AcceptCom7; },
       {FlowStatus::Done, OutcomeBox::None, "", {"edit 0", "lock", kInstallCom7, "save", "unlock"}},
       1},
      {"cancelled", {}, [](FlowRig&) {}, {FlowStatus::Cancelled, OutcomeBox::None, "", {"edit 0"}}, 0},
      {"the tool exits 9: only 0 installs",
       {},
       [](FlowRig& rig) {
         rig.editor.accept = AcceptCom7;
         // results are handed out one per tool call, in order, and with none set a call succeeds.
         // Here the install gets 9, which is a failure for it, while the delete table below takes
         // 9 from a removal as success.
         rig.tool.results = {{9, ""}};
       },
       {FlowStatus::PortToolFailed, OutcomeBox::Error, kInstallFailed, {"edit 0", "lock", kInstallCom7, "unlock"}},
       0},
      {"the tool could not be started",
       {},
       [](FlowRig& rig) {
         rig.editor.accept = AcceptCom7;
         rig.tool.results = {{kToolNotStarted, "cannot start brisko-pairs: No such file or directory"}};
       },
       {FlowStatus::PortToolFailed, OutcomeBox::Error, kInstallFailed, {"edit 0", "lock", kInstallCom7, "unlock"}},
       0},
      {"debug mode shows the tool's output",
       {},
       [](FlowRig& rig) {
         rig.editor.accept = AcceptCom7;
         rig.flows.DebugMode = true;
       },
       {FlowStatus::Done, OutcomeBox::None, "", {"edit 0", "lock", kInstallCom7 + " (shown)", "save", "unlock"}},
       1},
      {"the save fails after the install: the pair is removed again, the table shows what is stored",
       {},
       [](FlowRig& rig) {
         rig.editor.accept = AcceptCom7;
         // Only the write of this key fails, which comes after the tool has installed pair 1. The
         // flow must take that pair out again with "tool remove 1", or a port would remain that no
         // stored bridge has.
         rig.store.memory.failWriteOf = "Index";
       },
       {FlowStatus::StoreFailed,
        OutcomeBox::StandardError,
        "Failed to set data for 'Index'",
        {"edit 0", "lock", kInstallCom7, "tool remove 1", "unlock"}},
       0},
      {"refused with ten rows",
       {{1, LocalBridge("COM1", 1, 1)},
        {2, LocalBridge("COM2", 2, 2)},
        {3, LocalBridge("COM3", 3, 3)},
        {4, LocalBridge("COM4", 4, 4)},
        {5, LocalBridge("COM5", 5, 5)},
        {6, LocalBridge("COM6", 6, 6)},
        {7, LocalBridge("COM8", 7, 7)},
        {8, LocalBridge("COM9", 8, 8)},
        {9, LocalBridge("COM10", 9, 9)},
        {10, LocalBridge("COM11", 10, 10)}},
       [](FlowRig& rig) { rig.editor.accept = AcceptCom7; },
       {FlowStatus::Refused, OutcomeBox::Error, "ten bridges are defined already", {}},
       0},
      {"the store became unreadable: nothing is asked",
       {},
       [](FlowRig& rig) {
         rig.editor.accept = AcceptCom7;
         rig.store.unreadable = true;
         // The version is how the flows notice another writer: with the old number the add would
         // go on with the table it has loaded and not meet the unreadable store before the editor.
         ++rig.store.version;
       },
       {FlowStatus::StoreFailed, OutcomeBox::StandardError, "not a valid settings file", {}},
       0},
      {"the lock cannot be taken",
       {},
       [](FlowRig& rig) {
         rig.editor.accept = AcceptCom7;
         // The lock is taken after the editor is accepted, so the user has been asked by then, but
         // neither the tool nor the store is touched.
         rig.store.lockFails = true;
       },
       {FlowStatus::StoreFailed, OutcomeBox::StandardError, "it belongs to user 1000, not to you", {"edit 0"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    Prepare(rig, c.stored);
    c.arrange(rig);
    const TBridgeSlots storedBefore = rig.store.Stored();
    const std::vector<std::string> rowsBefore = Captions(rig);
    const FlowOutcome outcome = rig.flows.Add();
    ExpectOutcome(outcome, rig, c.expected);
    const auto n = FindBridgeSlot(rig.flows.BridgeSlots, "COM7");
    // No case stores a COM7 beforehand, not even the ten-row one, whose ports go from COM6 to
    // COM8; finding one here would mean that the failed add left it in the table.
    if (c.slot == 0) {
      EXPECT_EQ(n, std::nullopt);
      EXPECT_EQ(rig.store.Stored(), storedBefore);
      EXPECT_EQ(Captions(rig), rowsBefore);
      continue;
    }
    ASSERT_EQ(n, c.slot);
    const TBridgeRec& added = rig.flows.BridgeSlots[static_cast<std::size_t>(c.slot)];
    // A new bridge gets the pair with the number of its slot; an Index that differs from the slot,
    // such as 7 in slot 2 in the edit tests, comes from the store.
    EXPECT_EQ(added.Index, c.slot);
    EXPECT_EQ(added.EditFlag, 1) << "the scratch record is copied whole";
    EXPECT_EQ(outcome.port, "COM7");
    EXPECT_THAT(Captions(rig), testing::Contains("COM7"));
    if (outcome.status == FlowStatus::Done) {
      EXPECT_TRUE(SameBridge(rig.store.Stored()[1], added));
    }
  }
}

// The reason goes on a line of its own below the box's text: a tool that
// ended with a code of its own has none.
TEST(BridgeFlows, AddCarriesTheReasonWhyTheToolDidNotStart) {
  struct Case {
    const char* about;
    ToolResult tool;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"the tool could not be started",
       {kToolNotStarted, "cannot start brisko-pairs: No such file or directory"},
       "cannot start brisko-pairs: No such file or directory"},
      {"the tool exits 1", {1, ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    Prepare(rig, {});
    rig.editor.accept = AcceptCom7;
    rig.tool.results = {c.tool};
    // Compared whole, not by a part: a code of the tool's own must give an empty reason, and the
    // cause of a failed start must come through word for word.
    EXPECT_EQ(rig.flows.Add().reason, c.reason);
  }
}

TEST(BridgeFlows, AddWorksOnWhatIsStoredNow) {
  struct Case {
    const char* about;
    bool duringEditor;  // else before the flow
    std::string install;
  };
  const std::vector<Case> cases = {
      {"another writer added COM1 before the flow", false,
       "tool install 2 HiddenMode=yes PortName=COM7,EmuBR=yes,AddRTTO=0,AddRITO=10"},
      {"another writer added COM1 while the editor was open", true,
       "tool install 2 HiddenMode=yes PortName=COM7,EmuBR=yes,AddRTTO=0,AddRITO=10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    Prepare(rig, {});
    // COM1 goes into the slot that the loaded table still shows as free. An add that went by its
    // own table would install pair 1 and save over COM1; the expected step names pair 2 instead.
    const auto otherWriter = [&rig] { rig.store.WrittenByAnother(SlotsWith({{1, LocalBridge("COM1", 40001, 1)}})); };
    rig.editor.accept = [&](TBridgeRec& scratch) {
      // The store changes before the scratch record is filled in, thus while the editor counts as
      // open and before the lock is taken.
      if (c.duringEditor) otherWriter();
      AcceptCom7(scratch);
    };
    if (!c.duringEditor) otherWriter();
    EXPECT_EQ(rig.flows.Add().status, FlowStatus::Done);
    EXPECT_THAT(rig.log, testing::Contains(c.install));
    const TBridgeSlots stored = rig.store.Stored();
    EXPECT_EQ(stored[1].COM.str(), "COM1") << "the other writer's bridge was lost";
    EXPECT_EQ(stored[2].COM.str(), "COM7");
    EXPECT_THAT(Captions(rig), ElementsAre("COM1", "COM7"));
  }
}

TEST(BridgeFlows, AddDoesNotHandOutSlotsThatCouldNotBeRead) {
  struct Case {
    const char* about;
    // The load itself must fail in every case, so the damage is done before it; arrange may then
    // alter the store between load and add.
    std::function<void(FlowRig&)> spoil;    // before the load
    std::function<void(FlowRig&)> arrange;  // after it, before the add
    Expected expected;
    std::vector<std::string> rows;  // afterwards
  };
  // How the load failed decides where the add ends. One value that cannot be read leaves the slots
  // before it usable and blocks the rest, so the refusal comes under the lock, after the editor. A
  // store that cannot be opened at all ends the add before the editor, unless it opens on the new
  // try.
  const std::vector<Case> cases = {
      {"slot 1 could not be read, nor any after it: no slot is free",
       [](FlowRig& rig) { rig.store.memory.PutNonText("Bridges\\1", "Port"); },
       [](FlowRig&) {},
       {FlowStatus::Refused,
        OutcomeBox::Error,
        "Unable to add the bridge: every bridge slot is in use or could not be read",
        {"edit 0", "lock", "unlock"}},
       {}},
      {"slot 2 could not be read: slot 1 stays listed, and no slot is free",
       [](FlowRig& rig) {
         rig.store.WrittenByAnother(SlotsWith({{1, LocalBridge("COM1", 40001, 1)}}));
         // Reading stops at slot 2: slot 1 is already in, while 2 to 10 count as taken, although
         // nothing is known of what they hold. Handing one out could overwrite a bridge that is
         // stored there.
         rig.store.memory.PutNonText("Bridges\\2", "Port");
       },
       [](FlowRig&) {},
       {FlowStatus::Refused,
        OutcomeBox::Error,
        "Unable to add the bridge: every bridge slot is in use or could not be read",
        {"edit 0", "lock", "unlock"}},
       {"COM1"}},
      {"the store could not be opened: its reason again, and nothing is asked",
       [](FlowRig& rig) { rig.store.unreadable = true; },
       [](FlowRig&) {},
       {FlowStatus::StoreFailed, OutcomeBox::StandardError, "not a valid settings file", {}},
       {}},
      {"the store could not be opened, and can now though it looks unchanged: read again, the add goes on",
       [](FlowRig& rig) { rig.store.unreadable = true; },
       [](FlowRig& rig) { rig.store.unreadable = false; },
       {FlowStatus::Done, OutcomeBox::None, "", {"edit 0", "lock", kInstallCom7, "save", "unlock"}},
       {"COM7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    c.spoil(rig);
    EXPECT_EQ(rig.flows.LoadConfig().status, FlowStatus::StoreFailed);
    const TBridgeSlots storedBefore = rig.store.Stored();
    c.arrange(rig);
    rig.editor.accept = AcceptCom7;
    rig.log.clear();
    ExpectOutcome(rig.flows.Add(), rig, c.expected);
    EXPECT_THAT(Captions(rig), ElementsAreArray(c.rows));
    if (c.expected.status != FlowStatus::Done) {
      EXPECT_EQ(rig.store.Stored(), storedBefore) << "nothing written over what could not be read";
    }
  }
}

// --- Edit -------------------------------------------------------------------

TEST(BridgeFlows, EditChangesThePairOnlyForWhatItCarries) {
  const std::string change = "tool change CNCB7 PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=10";
  struct Case {
    const char* about;
    std::function<void(TBridgeRec&)> edit;  // empty: cancel
    std::function<void(FlowRig&)> arrange;
    Expected expected;
    bool changed;  // whether slot 2 and the store hold the edit afterwards
  };
  const std::vector<Case> cases = {
      {"server and port: no tool",
       [](TBridgeRec& b) {
         // Neither address nor port is among the values given to the tool, so only the store is
         // written.
         b.IP = "localhost";
         b.Port = 40033;
       },
       [](FlowRig&) {},
       {FlowStatus::Done, OutcomeBox::None, "", {"edit 1", "lock", "save", "unlock"}},
       true},
      {"TX delay: the change command on the pair's Index",
       [](TBridgeRec& b) { b.TXDelay = 25; },
       [](FlowRig&) {},
       {FlowStatus::Done,
        OutcomeBox::None,
        "",
        {"edit 1", "lock", "tool change CNCB7 PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=25", "save", "unlock"}},
       true},
      {"emulation off",
       [](TBridgeRec& b) { b.Emulate = false; },
       [](FlowRig&) {},
       {FlowStatus::Done,
        OutcomeBox::None,
        "",
        {"edit 1", "lock", "tool change CNCB7 PortName=COM3,EmuBR=no,AddRTTO=0,AddRITO=10", "save", "unlock"}},
       true},
      {"a CUSE port instead of the pty",
       [](TBridgeRec& b) { b.Device = PortDevice::Cuse; },
       [](FlowRig&) {},
       {FlowStatus::Done,
        OutcomeBox::None,
        "",
        {"edit 1", "lock", "tool change CNCB7 PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=10,Device=cuse", "save",
         "unlock"}},
       true},
      {"protocol and line format: no tool",
       [](TBridgeRec& b) {
         // The protocol and line format are not in the tool's arguments either, unlike Device just
         // above, which adds "Device=cuse" for a CUSE port and nothing for a pty.
         b.Protocol = BridgeProtocol::Rfc2217;
         b.Line = {7, Parity::Even};
       },
       [](FlowRig&) {},
       {FlowStatus::Done, OutcomeBox::None, "", {"edit 1", "lock", "save", "unlock"}},
       true},
      {"cancelled", {}, [](FlowRig&) {}, {FlowStatus::Cancelled, OutcomeBox::None, "", {"edit 1"}}, false},
      {"the change exits 9: only 0 succeeds",
       [](TBridgeRec& b) { b.TXDelay = 25; },
       [](FlowRig& rig) {
         rig.tool.results = {{9, ""}};
       },
       {FlowStatus::PortToolFailed,
        OutcomeBox::Error,
        "the port driver's tool ended with exit code 9",
        {"edit 1", "lock", "tool change CNCB7 PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=25", "unlock"}},
       false},
      {"the change fails with 10: the fields without a tool stay too",
       [](TBridgeRec& b) {
         // One field that needs the tool and one that does not: when the tool fails, the address
         // must not be stored alone, since an edit is kept as a whole or not at all.
         b.TXDelay = 25;
         b.IP = "localhost";
       },
       [](FlowRig& rig) {
         rig.tool.results = {{10, ""}};
       },
       {FlowStatus::PortToolFailed,
        OutcomeBox::Error,
        "Unable to change COM port COM3: the port driver's tool ended with exit code 10.\n"
        "The bridge keeps its previous settings.",
        {"edit 1", "lock", "tool change CNCB7 PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=25", "unlock"}},
       false},
      {"the change tool is missing",
       [](TBridgeRec& b) { b.Emulate = false; },
       [](FlowRig& rig) {
         rig.tool.results = {{kToolNotStarted, "cannot start x: No such file or directory"}};
       },
       {FlowStatus::PortToolFailed,
        OutcomeBox::Error,
        "COM3: the port driver's tool could not be run or gave no exit code (999)",
        {"edit 1", "lock", "tool change CNCB7 PortName=COM3,EmuBR=no,AddRTTO=0,AddRITO=10", "unlock"}},
       false},
      {"another writer changed the bridge while the editor was open",
       [](TBridgeRec& b) { b.IP = "localhost"; },
       [](FlowRig& rig) {
         // This takes the place of the edit set in the loop, since arrange runs after it. The
         // other writer changes only the name of COM3 while the editor is open; the flow compares
         // the stored bridge with the one it gave the editor, so even that refuses the edit.
         rig.editor.accept = [&rig](TBridgeRec& b) {
           TBridgeRec other = LocalBridge("COM3", 40003, 7);
           other.Name = "theirs";
           rig.store.WrittenByAnother(SlotsWith({{1, LocalBridge("COM1", 40001, 1)}, {2, other}}));
           b.IP = "localhost";
         };
       },
       {FlowStatus::Refused,
        OutcomeBox::Error,
        "Bridge COM3 was changed by another program meanwhile",
        {"edit 1", "lock", "unlock"}},
       false},
      {"the save fails",
       [](TBridgeRec& b) { b.IP = "localhost"; },
       [](FlowRig& rig) { rig.store.memory.failWriteOf = "Index"; },
       {FlowStatus::StoreFailed,
        OutcomeBox::StandardError,
        "Failed to set data for 'Index'",
        {"edit 1", "lock", "unlock"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    // COM3 sits in slot 2 with Index 7, so slot and pair number cannot be confused: the tool must
    // be called for CNCB7, and a call for CNCB2 would show that the slot was used instead.
    Prepare(rig, {{1, LocalBridge("COM1", 40001, 1)}, {2, LocalBridge("COM3", 40003, 7)}});
    rig.editor.accept = c.edit;
    c.arrange(rig);
    const TBridgeRec before = rig.flows.BridgeSlots[2];
    const FlowOutcome outcome = rig.flows.Edit("COM3");
    ExpectOutcome(outcome, rig, c.expected);
    EXPECT_TRUE(SameBridge(rig.editor.shown, before)) << "the editor was not shown the bridge";
    const TBridgeRec after = rig.store.Stored()[2];
    if (c.changed) {
      // An accepted edit leaves the scratch slot as it was edited, Index included, and the
      // bridge's own slot equal to it.
      EXPECT_EQ(rig.flows.BridgeSlots[2], rig.flows.BridgeSlots[kScratchSlot]);
      EXPECT_TRUE(SameBridge(after, rig.flows.BridgeSlots[2]));
      EXPECT_EQ(after.Index, 7);
    } else {
      if (outcome.status != FlowStatus::StoreFailed) {
        EXPECT_TRUE(SameBridge(rig.flows.BridgeSlots[2], after));
      }
      EXPECT_NE(after.IP.str(), "localhost");
    }
    EXPECT_NE(rig.store.Stored()[1].Port, 0) << "the other bridge was lost";
  }
}

TEST(BridgeFlows, EditRefusesARowThatHasNoBridgeBehindIt) {
  struct Case {
    const char* about;
    std::function<void(FlowRig&)> arrange;
    std::string text;
  };
  // The rows are kept apart from the slot table, so a row can remain when its settings are gone.
  // The first case empties the slot in memory while the store still holds COM3; the second takes
  // COM3 out of the store, which the flow finds on reloading.
  const std::vector<Case> cases = {
      {"a newer bridge took its slot", [](FlowRig& rig) { rig.flows.BridgeSlots[2] = TBridgeRec{}; },
       "The settings of bridge COM3 are no longer kept (a newer bridge took its slot), so it cannot be edited."},
      {"another writer removed it",
       [](FlowRig& rig) {
         rig.store.WrittenByAnother(SlotsWith({{1, LocalBridge("COM1", 40001, 1)}}));
       },
       "Bridge COM3 is no longer stored: another program removed or renamed it. Nothing was changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    Prepare(rig, {{1, LocalBridge("COM1", 40001, 1)}, {2, LocalBridge("COM3", 40003, 7)}});
    rig.editor.accept = [](TBridgeRec& b) { b.IP = "localhost"; };
    c.arrange(rig);
    const FlowOutcome outcome = rig.flows.Edit("COM3");
    EXPECT_EQ(outcome.status, FlowStatus::Refused);
    EXPECT_EQ(outcome.box, OutcomeBox::Error);
    EXPECT_THAT(outcome.text, HasSubstr(c.text));
    EXPECT_EQ(outcome.port, "COM3");
    // Even the lock is not taken: the refusal comes before the editor. A delete of a row whose
    // slot was emptied asks first and refuses under the lock.
    EXPECT_THAT(rig.log, ::testing::IsEmpty()) << "neither editor nor tool";
  }
}

TEST(BridgeFlows, RenamedBridgeKeepsItsPairAndIsSortedIntoPlace) {
  FlowRig rig;
  // Renaming COM3 to COM4 moves the row: as text COM35 comes before COM4, though COM3 came before
  // COM35. Slot 1 and pair 1 stay the bridge's own, which is why the tool changes CNCB1 rather
  // than installing a pair.
  Prepare(rig, {{1, LocalBridge("COM3", 40003, 1)}, {2, LocalBridge("COM35", 40035, 2)}});
  rig.editor.accept = [](TBridgeRec& b) { b.COM = "COM4"; };
  const FlowOutcome outcome = rig.flows.Edit("COM3");
  EXPECT_EQ(outcome.status, FlowStatus::Done);
  EXPECT_EQ(outcome.port, "COM4");
  EXPECT_THAT(rig.log, testing::Contains("tool change CNCB1 PortName=COM4,EmuBR=yes,AddRTTO=0,AddRITO=10"));
  EXPECT_THAT(Captions(rig), ElementsAre("COM35", "COM4"));
  EXPECT_EQ(rig.store.Stored()[1].COM.str(), "COM4");
}

// The manager's editor shows and writes only its own fields: an edit keeps
// the protocol, line format and kind of port stored with the bridge, and a
// new bridge starts raw with 8 bits and no parity on a pty even when the
// scratch record still holds the RFC 2217 CUSE bridge edited before it.
TEST(BridgeFlows, TheEditorsFlowsKeepAnEditedBridgesProtocolAndGiveANewOneTheDefaults) {
  FlowRig rig;
  TBridgeRec stored = LocalBridge("COM3", 40003, 1);
  stored.Protocol = BridgeProtocol::Rfc2217;
  stored.Line = {7, Parity::Even};
  stored.Device = PortDevice::Cuse;
  Prepare(rig, {{1, stored}});

  rig.editor.accept = [](TBridgeRec& b) { b.Name = "Scale"; };
  ASSERT_EQ(rig.flows.Edit("COM3").status, FlowStatus::Done);
  for (const TBridgeRec& edited : {rig.flows.BridgeSlots[1], rig.store.Stored()[1]}) {
    EXPECT_EQ(edited.Name.str(), "Scale");
    EXPECT_EQ(edited.Protocol, BridgeProtocol::Rfc2217);
    EXPECT_EQ(edited.Line, (LineFormat{7, Parity::Even}));
    EXPECT_EQ(edited.Device, PortDevice::Cuse);
  }

  // Only the port name and number are written, so whatever else the new bridge holds was in the
  // scratch record before the editor opened.
  rig.editor.accept = [](TBridgeRec& b) {
    b.COM = "COM7";
    b.Port = 40007;
  };
  ASSERT_EQ(rig.flows.Add().status, FlowStatus::Done);
  // The step must match to its last character, so a trailing ",Device=cuse" would fail it.
  EXPECT_THAT(rig.log, testing::Contains("tool install 2 HiddenMode=yes PortName=COM7,EmuBR=yes,AddRTTO=0,AddRITO=10"))
      << "the new bridge's pair is a CUSE one";
  EXPECT_EQ(rig.editor.shown.Protocol, BridgeProtocol::Raw) << "the editor was shown the last bridge's protocol";
  EXPECT_EQ(rig.editor.shown.Device, PortDevice::Pty) << "the editor was shown the last bridge's kind of port";
  EXPECT_EQ(rig.store.Stored()[1].Device, PortDevice::Cuse) << "the bridge edited before keeps its kind";
  EXPECT_EQ(rig.flows.BridgeSlots[1].Device, PortDevice::Cuse);
  for (const TBridgeRec& added : {rig.flows.BridgeSlots[2], rig.store.Stored()[2]}) {
    EXPECT_EQ(added.COM.str(), "COM7");
    EXPECT_EQ(added.Protocol, BridgeProtocol::Raw);
    EXPECT_EQ(added.Line, LineFormat{});
    EXPECT_EQ(added.Device, PortDevice::Pty);
  }
}

// The editor neither shows nor writes the kind of port: an edit keeps it,
// and when the pair must change, the change keeps the port a CUSE one.
TEST(BridgeFlows, AnEditKeepsTheKindOfPortAlsoWhenThePairChanges) {
  struct Case {
    const char* about;
    std::function<void(TBridgeRec&)> edit;
    EventLog steps;
  };
  // A change sends all values of the pair and not just the edited one. Device=cuse must be among
  // them even when only the delay or the name is new, as without it the tool would get the
  // arguments of a pty port.
  const std::vector<Case> cases = {
      {"a field the pair does not carry",
       [](TBridgeRec& b) {
         b.IP = "localhost";
         b.Name = "Meter";
       },
       {"edit 1", "lock", "save", "unlock"}},
      {"the TX delay",
       [](TBridgeRec& b) { b.TXDelay = 25; },
       {"edit 1", "lock", "tool change CNCB1 PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=25,Device=cuse", "save",
        "unlock"}},
      {"the port name",
       [](TBridgeRec& b) { b.COM = "COM4"; },
       {"edit 1", "lock", "tool change CNCB1 PortName=COM4,EmuBR=yes,AddRTTO=0,AddRITO=10,Device=cuse", "save",
        "unlock"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    TBridgeRec cuse = LocalBridge("COM3", 40003, 1);
    cuse.Device = PortDevice::Cuse;
    Prepare(rig, {{1, cuse}});
    rig.editor.accept = c.edit;
    ExpectOutcome(rig.flows.Edit("COM3"), rig, {FlowStatus::Done, OutcomeBox::None, "", c.steps});
    EXPECT_EQ(rig.flows.BridgeSlots[1].Device, PortDevice::Cuse);
    EXPECT_EQ(rig.store.Stored()[1].Device, PortDevice::Cuse);
  }
}

// What the manager's editor writes back of an accepted bridge: the fields
// it shows, and only those. Every other value of the record is one that
// it does not show.
void WriteEditorsFields(TBridgeRec& scratch) {
  scratch.COM = "COM9";
  scratch.Baud = 19200;
  scratch.Emulate = false;
  scratch.Name = "Scale";
  scratch.Connect = cnCts;
  scratch.IP = "127.0.0.1";
  scratch.Port = 40009;
  scratch.Delay = 250;
  scratch.TXDelay = 20;
  scratch.RXDelay = 30;
}

// The last edited bridge has a value other than the default in every field
// the editor does not show, and stays in the scratch slot; the new bridge
// is the defaults with what the editor wrote, and nothing of it.
TEST(BridgeFlows, ANewBridgeHasTheDefaultsOfEveryValueTheEditorDoesNotShow) {
  FlowRig rig;
  TBridgeRec stored = LocalBridge("COM3", 40003, 7);
  stored.Protocol = BridgeProtocol::Rfc2217;
  stored.Line = {5, Parity::Space};
  stored.Device = PortDevice::Cuse;
  Prepare(rig, {{1, stored}});
  // A callback that writes nothing still accepts, while an empty one cancels. So this edit changes
  // no value and yet brings COM3 into the scratch slot.
  rig.editor.accept = [](TBridgeRec&) {};
  ASSERT_EQ(rig.flows.Edit("COM3").status, FlowStatus::Done);
  ASSERT_TRUE(SameBridge(rig.flows.BridgeSlots[kScratchSlot], stored)) << "the scratch slot holds the edited bridge";

  rig.editor.accept = WriteEditorsFields;
  ASSERT_EQ(rig.flows.Add().status, FlowStatus::Done);

  TBridgeRec expected = NewBridgeDefaults();
  WriteEditorsFields(expected);
  // These two come from the flow, not the editor: 2 is the first free slot, as slot 1 holds COM3,
  // whatever pair number COM3 has.
  expected.Index = 2;
  expected.EditFlag = 1;
  EXPECT_EQ(rig.flows.BridgeSlots[2], expected);
  EXPECT_TRUE(SameBridge(rig.store.Stored()[2], expected));
  EXPECT_TRUE(SameBridge(rig.editor.shown, NewBridgeDefaults())) << "the editor was shown the last bridge";
}

// --- Delete -----------------------------------------------------------------

TEST(BridgeFlows, DeleteAsksThenRemovesThePairThenTheBridge) {
  struct Case {
    const char* about;
    std::function<void(FlowRig&)> arrange;
    Expected expected;
    bool removed;
  };
  // The steps shared by the cases that get as far as the tool. The question is asked before the
  // lock is taken, so no other writer waits on the user, and the pair removed is 7, the bridge's
  // Index, not its slot 2.
  const EventLog removing = {"ask COM3", "lock", "tool remove 7"};
  const auto with = [](EventLog steps, std::initializer_list<const char*> more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  const std::vector<Case> cases = {
      {"yes, the tool exits 0",
       [](FlowRig&) {},
       {FlowStatus::Done, OutcomeBox::None, "", with(removing, {"save", "unlock"})},
       true},
      {"the tool exits 9: still removed",
       [](FlowRig& rig) {
         // Exit code 9 counts as done for a removal, so the bridge goes too; install and change
         // take it as a failure. With 10, in the next case, the removal has failed and the bridge
         // is kept.
         rig.tool.results = {{9, ""}};
       },
       {FlowStatus::Done, OutcomeBox::None, "", with(removing, {"save", "unlock"})},
       true},
      {"the tool exits 10: kept",
       [](FlowRig& rig) {
         rig.tool.results = {{10, ""}};
       },
       {FlowStatus::PortToolFailed, OutcomeBox::Error,
        "Unable to remove COM port COM3: the port driver's tool ended with exit code 10.\nThe bridge stays in the "
        "list.",
        with(removing, {"unlock"})},
       false},
      {"the tool is missing: kept",
       [](FlowRig& rig) {
         rig.tool.results = {{kToolNotStarted, "cannot start x: No such file or directory"}};
       },
       {FlowStatus::PortToolFailed, OutcomeBox::Error, "could not be run or gave no exit code (999)",
        with(removing, {"unlock"})},
       false},
      {"answered no",
       [](FlowRig& rig) { rig.messages.answer = false; },
       {FlowStatus::Cancelled, OutcomeBox::None, "", {"ask COM3"}},
       false},
      {"the row has no slot in the table: asked, then refused under the lock, where the store shows it again",
       [](FlowRig& rig) { rig.flows.BridgeSlots[2] = TBridgeRec{}; },
       {FlowStatus::Refused,
        OutcomeBox::Error,
        "Bridge COM3 was changed by another program meanwhile, so nothing was deleted.",
        {"ask COM3", "lock", "unlock"}},
       false},
      {"another writer changed it while the question was open",
       [](FlowRig& rig) {
         // onQuestion runs while the question is up, so the port changes from 40003 to 40333 after
         // the user was asked about the old bridge. The answer no longer fits what is stored, and
         // the flow finds that out by comparing under the lock.
         rig.messages.onQuestion = [&rig] {
           rig.store.WrittenByAnother(
               SlotsWith({{1, LocalBridge("COM1", 40001, 1)}, {2, LocalBridge("COM3", 40333, 7)}}));
         };
       },
       {FlowStatus::Refused,
        OutcomeBox::Error,
        "Bridge COM3 was changed by another program meanwhile, so nothing was deleted",
        {"ask COM3", "lock", "unlock"}},
       false},
      {"the save fails after the remove: the pair is installed again, the bridge stays",
       [](FlowRig& rig) { rig.store.memory.failWriteOf = "Index"; },
       {FlowStatus::StoreFailed, OutcomeBox::StandardError, "Failed to set data for 'Index'",
        with(removing, {"tool install 7 HiddenMode=yes PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=10", "unlock"})},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    Prepare(rig, {{1, LocalBridge("COM1", 40001, 1)}, {2, LocalBridge("COM3", 40003, 7)}});
    // In the last case the store fails only after pair 7 is removed. The flow installs it again
    // from the stored values, so bridge and pair are both there afterwards.
    c.arrange(rig);
    const FlowOutcome outcome = rig.flows.Delete("COM3");
    ExpectOutcome(outcome, rig, c.expected);
    if (c.removed) {
      EXPECT_EQ(rig.flows.BridgeSlots[2], TBridgeRec{});
      EXPECT_THAT(Captions(rig), ElementsAre("COM1"));
    } else {
      // This holds also for the case that emptied slot 2 in memory: the flow reads the store again
      // under the lock, and COM3 is still there.
      EXPECT_THAT(Captions(rig), ElementsAre("COM1", "COM3"));
    }
    const bool saved = c.removed && outcome.status == FlowStatus::Done;
    // Port 0 marks an empty slot here, so the slot must read 0 exactly when the delete was saved.
    EXPECT_EQ(rig.store.Stored()[2].Port == 0, saved);
    EXPECT_EQ(rig.store.Stored()[1].Port, 40001);
  }
}

// --- Start and stop -----------------------------------------------------------

// A hub serves already (found at start-up, or started by another program).
void HubRunsAlready(FlowRig& rig) {
  // Setting the fake's flag alone would not tell the flows; CheckRunning makes them learn it, as
  // they would at start-up.
  rig.hub.running = true;
  rig.flows.CheckRunning();
  rig.log.clear();
}

TEST(BridgeFlows, StartEndsTheOldHubStartsTheNewOneThenStoresItsCommand) {
  // COM5 is in slot 1 and COM3 in slot 2, as in the worked example of the command line; the last
  // three numbers are the disconnect, transmit and receive delays.
  const TBridgeSlots worked =
      SlotsWith({{1, {1, 1, "COM5", 19200, true, cnDsr, "10.1.1.20", 9761, "", 500, 10, 20}},
                 {2, {1, 2, "COM3", 9600, true, cnAlways, "10.1.1.21", 9761, "", 500, 10, 10}}});
  // The names go in as the rows list them, COM3 first, although COM5 has the lower slot. The
  // expected line comes from BuildHubParams itself, so this table checks when the line is passed
  // on and stored, not how it is made.
  const std::string params = BuildHubParams({"COM3", "COM5"}, worked);
  // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): the fields in the order the rows read
  struct Case {
    const char* about;
    bool empty;
    std::function<void(FlowRig&)> arrange;
    Expected expected;
    bool running;
    std::string command;  // stored afterwards
  };
  const std::vector<Case> cases = {
      {"the hub starts",
       false,
       [](FlowRig&) {},
       {FlowStatus::Done, OutcomeBox::None, "", {"hub end", "hub start", "lock", "save", "unlock"}},
       true,
       params},
      {"a hub serves already: it is ended before the new one starts",
       false,
       HubRunsAlready,
       {FlowStatus::Done, OutcomeBox::None, "", {"hub end", "hub start", "lock", "save", "unlock"}},
       true,
       params},
      {"debug mode shows the parameters first",
       false,
       [](FlowRig& rig) { rig.flows.DebugMode = true; },
       {FlowStatus::Done,
        OutcomeBox::None,
        "",
        {"hub end", "show params", "hub start (shown)", "lock", "save", "unlock"}},
       true,
       params},
      {"no rows: the running hub is left alone",
       true,
       HubRunsAlready,
       {FlowStatus::Refused, OutcomeBox::Exclamation, "No bridges defined! Please define at least one.", {}},
       true,
       " --earlier"},
      {"the hub cannot be started",
       false,
       [](FlowRig& rig) {
         // The old hub is gone by the time the start fails, so no bridge runs afterwards. The
         // earlier command stays because the new one is stored only after a successful start.
         rig.hub.startResult = {false, "cannot start brisko-hub: Permission denied"};
       },
       {FlowStatus::HubNotStarted,
        OutcomeBox::Exclamation,
        "Unable to start bridges! Please check your settings and try again",
        {"hub end", "hub start"}},
       false,
       " --earlier"},
      {"bridges left out while others run: started, and the user is told",
       false,
       [](FlowRig& rig) {
         // The first value is true and there is a reason all the same: some bridges run, so the
         // status is Done and the command is stored, and only the box and its text tell the user.
         rig.hub.startResult = {true, "left out: COM5: no such port pair"};
       },
       {FlowStatus::Done,
        OutcomeBox::Exclamation,
        "The bridges were started, but not all of them:",
        {"hub end", "hub start", "lock", "save", "unlock"}},
       true,
       params},
      {"the old hub cannot be ended: the new one is tried all the same",
       false,
       [](FlowRig& rig) {
         rig.hub.running = true;
         // The old hub cannot be ended, so it goes on and the new one is refused. Running must
         // then still be true: the flow has failed, but bridges are served.
         rig.hub.endable = false;
         rig.hub.startResult = {false, "the hub refused: another hub (pid 7) already serves /run/user/1/brisko"};
       },
       {FlowStatus::HubNotStarted,
        OutcomeBox::Exclamation,
        "Unable to start bridges! Please check your settings and try again",
        {"hub end", "hub start"}},
       true,
       " --earlier"},
      {"a row without a slot: the running hub is left alone",
       false,
       [](FlowRig& rig) {
         HubRunsAlready(rig);
         // COM5 is in slot 1, and its row remains. The parameters are composed before the old hub
         // is ended, so a row without settings stops the start while the bridges still run; the
         // other order would end them with nothing to follow.
         rig.flows.BridgeSlots[1] = TBridgeRec{};
       },
       {FlowStatus::Refused, OutcomeBox::StandardError, "no settings found for port COM5", {}},
       true,
       " --earlier"},
      {"the command cannot be stored: the hub runs all the same",
       false,
       [](FlowRig& rig) { rig.store.memory.failWriteOf = "command"; },
       {FlowStatus::StoreFailed,
        OutcomeBox::StandardError,
        "Failed to set data for 'command'",
        {"hub end", "hub start", "lock", "unlock"}},
       true,
       " --earlier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    // A command from before makes the failing cases visible: they must leave exactly this, which
    // neither a cleared nor a new command would match.
    rig.store.memory.Put("", "command", " --earlier");
    if (c.empty) {
      Prepare(rig, {});
    } else {
      Prepare(rig, {{1, worked[1]}, {2, worked[2]}});
    }
    c.arrange(rig);
    const FlowOutcome outcome = rig.flows.Start();
    ExpectOutcome(outcome, rig, c.expected);
    EXPECT_EQ(rig.flows.Running(), c.running);
    EXPECT_EQ(rig.hub.running, c.running) << "what the flows know differs from what runs";
    EXPECT_EQ(ReadHubCommand(rig.store.memory), c.command);
    if (c.expected.status == FlowStatus::Done) {
      EXPECT_EQ(rig.hub.lastParams, params);
    }
    if (rig.flows.DebugMode) {
      EXPECT_EQ(rig.messages.shownParams, params);
    }
  }
}

TEST(BridgeFlows, StartCarriesTheHubsReasonAndTheBridgesLeftOut) {
  struct Case {
    const char* about;
    HubVerdict result;
  };
  const std::vector<Case> cases = {
      {"not started", {false, "cannot start brisko-hub: Permission denied"}},
      {"refused", {false, "the hub refused: argument 12 '--bogus': unknown option --bogus"}},
      {"some left out", {true, "left out: COM1: no such port pair; install it with brisko-pairs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    Prepare(rig, {{1, LocalBridge("COM1", 40001, 1)}});
    rig.hub.startResult = c.result;
    // The reason passes through unaltered whether the hub started or not; the flow adds its own
    // words only in text.
    EXPECT_EQ(rig.flows.Start().reason, c.result.reason);
  }
}

TEST(BridgeFlows, StartComposesFromWhatIsStoredNow) {
  FlowRig rig;
  Prepare(rig, {{1, LocalBridge("COM1", 40001, 1)}});
  const TBridgeSlots now = SlotsWith({{1, LocalBridge("COM1", 40001, 1)}, {2, LocalBridge("COM2", 40002, 2)}});
  // Written after the load, so the flows' table has only COM1. Start must read the store again
  // before it composes the line, or COM2 would be missing from it.
  rig.store.WrittenByAnother(now);
  EXPECT_EQ(rig.flows.Start().status, FlowStatus::Done);
  EXPECT_EQ(rig.hub.lastParams, BuildHubParams({"COM1", "COM2"}, now));
}

TEST(BridgeFlows, StartOnAStoreThatCouldNotBeOpenedSaysWhyAndLeavesTheRunningHub) {
  FlowRig rig;
  rig.store.memory.Put("", "command", " --earlier");
  rig.store.unreadable = true;
  ASSERT_EQ(rig.flows.LoadConfig().status, FlowStatus::StoreFailed);
  // Set without CheckRunning, so the flows have not been told of this hub. The empty step list
  // shows that the start stops at the store, before it ends any hub.
  rig.hub.running = true;
  rig.log.clear();
  ExpectOutcome(rig.flows.Start(), rig,
                {FlowStatus::StoreFailed, OutcomeBox::StandardError, "not a valid settings file", {}});
  EXPECT_TRUE(rig.hub.running);
  EXPECT_EQ(ReadHubCommand(rig.store.memory), " --earlier");
}

// Apply: the running hub takes the rows' parameters in place; only what it
// confirms is stored, and a hub that is not running is not started.
TEST(BridgeFlows, ApplyChangesTheRunningHubAndStoresOnlyWhatItConfirmed) {
  const TBridgeSlots slots = SlotsWith({{1, LocalBridge("COM1", 40001, 1)}, {2, LocalBridge("COM2", 40002, 2)}});
  const std::string params = BuildHubParams({"COM1", "COM2"}, slots);
  struct Case {
    const char* about;
    std::function<void(FlowRig&)> arrange;
    Expected expected;
    std::string reason;
    std::string command;  // stored afterwards
  };
  // The check comes first, then the parameters, then the hub, and the lock is taken only for
  // storing the command after the hub has agreed. When one step fails the later ones are left out,
  // so the stored command is one that the hub accepted, except when the storing itself fails.
  const std::vector<Case> cases = {
      {"the hub takes the change",
       [](FlowRig&) {},
       {FlowStatus::Done, OutcomeBox::None, "", {"hub check", "hub apply", "lock", "save", "unlock"}},
       "",
       params},
      {"debug mode shows the parameters first",
       [](FlowRig& rig) { rig.flows.DebugMode = true; },
       {FlowStatus::Done, OutcomeBox::None, "", {"hub check", "show params", "hub apply", "lock", "save", "unlock"}},
       "",
       params},
      {"bridges left out: changed, and the user is told",
       [](FlowRig& rig) {
         // As with a start, true with a reason is a partial success: the command of both bridges
         // is stored, COM2 included, although the hub left COM2 out.
         rig.hub.applyResult = {true, "left out: COM2: no such port pair"};
       },
       {FlowStatus::Done,
        OutcomeBox::Exclamation,
        "The running bridges were changed, but not all of them run:",
        {"hub check", "hub apply", "lock", "save", "unlock"}},
       "left out: COM2: no such port pair",
       params},
      {"the hub refuses: nothing stored",
       [](FlowRig& rig) {
         rig.hub.applyResult = {false, "the hub refused: no bridge could be set up"};
       },
       {FlowStatus::HubNotChanged,
        OutcomeBox::Exclamation,
        "Unable to change the running bridges! They run as they were",
        {"hub check", "hub apply"}},
       "the hub refused: no bridge could be set up",
       " --earlier"},
      {"no hub runs: none is started",
       [](FlowRig& rig) { rig.hub.running = false; },
       {FlowStatus::HubNotStarted,
        OutcomeBox::Exclamation,
        "The bridges are not running, so there is no hub to apply them to.",
        {"hub check"}},
       "",
       " --earlier"},
      {"the command cannot be stored: the bridges run changed all the same",
       [](FlowRig& rig) { rig.store.memory.failWriteOf = "command"; },
       {FlowStatus::StoreFailed,
        OutcomeBox::StandardError,
        "Failed to set data for 'command'",
        {"hub check", "hub apply", "lock", "unlock"}},
       "The running bridges were changed; only their command was not stored, so the launcher would not start them.",
       " --earlier"},
      {"no rows: nothing to apply",
       [](FlowRig& rig) { rig.store.WrittenByAnother({}); },
       {FlowStatus::Refused, OutcomeBox::Exclamation, "No bridges defined!", {"hub check"}},
       "",
       " --earlier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    rig.store.memory.Put("", "command", " --earlier");
    Prepare(rig, {{1, slots[1]}, {2, slots[2]}});
    // The fake runs without CheckRunning having been called, so Apply has to ask the hub itself;
    // that is the "hub check" at the head of each case. It is set before arrange, which can switch
    // it off again.
    rig.hub.running = true;
    c.arrange(rig);
    const FlowOutcome outcome = rig.flows.Apply();
    ExpectOutcome(outcome, rig, c.expected);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(ReadHubCommand(rig.store.memory), c.command);
    if (c.expected.status == FlowStatus::Done) {
      EXPECT_EQ(rig.hub.lastParams, params);
    }
  }
}

// Every change is refused while the bridges run, before the editor, the
// question or the tool: nothing is asked, run or stored.
TEST(BridgeFlows, EveryChangeIsRefusedWhileTheBridgesRun) {
  struct Case {
    const char* about;
    std::function<FlowOutcome(BridgeFlows&)> change;
  };
  const std::vector<Case> cases = {
      {"add", [](BridgeFlows& flows) { return flows.Add(); }},
      {"edit", [](BridgeFlows& flows) { return flows.Edit("COM3"); }},
      {"delete", [](BridgeFlows& flows) { return flows.Delete("COM3"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    Prepare(rig, {{2, LocalBridge("COM3", 40003, 7)}});
    HubRunsAlready(rig);
    rig.editor.accept = [](TBridgeRec& b) { b.TXDelay = 25; };
    const TBridgeSlots storedBefore = rig.store.Stored();
    ExpectOutcome(c.change(rig.flows), rig,
                  {FlowStatus::Refused,
                   OutcomeBox::Error,
                   "The bridges are running. Stop them before you add, edit or delete a bridge.",
                   {}});
    EXPECT_EQ(rig.store.Stored(), storedBefore);
    EXPECT_THAT(Captions(rig), ElementsAre("COM3"));
  }
}

// Live lets the changes go through while the bridges run, in the same order
// as while they are stopped; without it they are refused as before.
TEST(BridgeFlows, LiveChangesGoThroughWhileTheBridgesRun) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "not live");
    FlowRig rig;
    Prepare(rig, {});
    rig.hub.running = true;
    rig.flows.CheckRunning();
    rig.log.clear();
    rig.flows.Live = live;
    rig.editor.accept = AcceptCom7;
    const FlowOutcome outcome = rig.flows.Add();
    if (!live) {
      ExpectOutcome(outcome, rig,
                    {FlowStatus::Refused, OutcomeBox::Error, "The bridges are running. Stop them before you add", {}});
      continue;
    }
    // No hub step is among these: an add under Live changes the pair and the store, and the hub
    // goes on with the bridges it has until it is told otherwise.
    ExpectOutcome(outcome, rig,
                  {FlowStatus::Done, OutcomeBox::None, "", {"edit 0", "lock", kInstallCom7, "save", "unlock"}});
    EXPECT_THAT(Captions(rig), ElementsAre("COM7"));
  }
}

TEST(BridgeFlows, StopEndsTheHubAndLeavesTheCommand) {
  struct Case {
    const char* about;
    bool started;
    bool endable;
    Expected expected;
    bool running;  // afterwards
  };
  // Stop calls "hub end" even when no hub is running, and counts that as done; only a hub that
  // stays makes it fail.
  const std::vector<Case> cases = {
      {"the hub is ended", true, true, {FlowStatus::Done, OutcomeBox::None, "", {"hub end"}}, false},
      {"no hub runs", false, true, {FlowStatus::Done, OutcomeBox::None, "", {"hub end"}}, false},
      {"the hub stays: the bridges still run, and the user is told",
       true,
       false,
       {FlowStatus::HubNotEnded,
        OutcomeBox::Exclamation,
        "Unable to stop the bridges: the hub that serves them could not be ended.",
        {"hub end"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    Prepare(rig, {{1, LocalBridge("COM1", 40001, 1)}});
    if (c.started) {
      ASSERT_EQ(rig.flows.Start().status, FlowStatus::Done);
    }
    // Set only after the start, because a start ends the old hub too and should meet no obstacle
    // here.
    rig.hub.endable = c.endable;
    const std::string command = ReadHubCommand(rig.store.memory);
    rig.log.clear();
    ExpectOutcome(rig.flows.Stop(), rig, c.expected);
    EXPECT_EQ(rig.flows.Running(), c.running);
    EXPECT_EQ(rig.hub.running, c.running);
    EXPECT_EQ(ReadHubCommand(rig.store.memory), command);
  }
}

// --- Half-done changes ---------------------------------------------------------

TEST(BridgeFlows, AChangeLeftHalfDoneIsMendedFirstUnderTheLock) {
  const std::string installCom3 = "tool install 7 HiddenMode=yes PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=10";
  struct Case {
    const char* about;
    // The number of the pair whose change was under way, or 0 when the journal does not say which.
    // Pair 7 is the Index of COM3, so it is installed from the store; no bridge has pair 4, so it
    // is removed; with 0 each stored bridge's pair is installed, COM1's 1 and then COM3's 7.
    unsigned journal;
    EventLog steps;
  };
  const std::vector<Case> cases = {
      {"the pair of a stored bridge: installed as stored", 7, {"lock", installCom3, "unlock"}},
      {"a pair that no bridge has: removed", 4, {"lock", "tool remove 4", "unlock"}},
      {"a torn journal: every stored pair installed",
       0,
       {"lock", "tool install 1 HiddenMode=yes PortName=COM1,EmuBR=yes,AddRTTO=0,AddRITO=10", installCom3, "unlock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    FlowRig rig;
    Prepare(rig, {{1, LocalBridge("COM1", 40001, 1)}, {2, LocalBridge("COM3", 40003, 7)}});
    rig.store.journal = c.journal;
    EXPECT_EQ(rig.flows.MendUnfinishedChange().status, FlowStatus::Done);
    EXPECT_THAT(rig.log, ElementsAreArray(c.steps));
    // Cleared once the pair matches the store again, so the mending is not repeated by the next
    // change.
    EXPECT_EQ(rig.store.journal, std::nullopt);
  }
  // The same mending seen from inside an add, with a tool that fails. The add mends first, after
  // the editor and under the lock, and gives up when that fails, so COM7 is neither installed nor
  // stored.
  FlowRig rig;
  Prepare(rig, {{2, LocalBridge("COM3", 40003, 7)}});
  rig.store.journal = 7;
  rig.tool.results = {{11, "brisko-pairs: cannot create /s/pairs.new: No space left on device"}};
  rig.editor.accept = AcceptCom7;
  const FlowOutcome refused = rig.flows.Add();
  EXPECT_EQ(refused.status, FlowStatus::PortToolFailed);
  EXPECT_THAT(refused.text, HasSubstr("Unable to finish an earlier change of port pair 7 that was interrupted"));
  EXPECT_EQ(refused.reason, "brisko-pairs: cannot create /s/pairs.new: No space left on device");
  EXPECT_EQ(rig.store.journal, 7U) << "kept for the next try";
  EXPECT_THAT(rig.log, ElementsAre("edit 0", "lock", installCom3, "unlock")) << "nothing new begun";
}

TEST(BridgeFlows, ASaveThatFailsPutsThePairBackAndSaysSo) {
  FlowRig rig;
  Prepare(rig, {{2, LocalBridge("COM3", 40003, 7)}});
  rig.editor.accept = [](TBridgeRec& b) { b.Emulate = false; };
  // Emulation needs the tool, so the pair is changed before the save fails. It is put back by an
  // install with the stored values, EmuBR=yes, and not by a second change.
  rig.store.memory.failWriteOf = "Index";
  const FlowOutcome failed = rig.flows.Edit("COM3");
  EXPECT_EQ(failed.status, FlowStatus::StoreFailed);
  EXPECT_EQ(failed.reason, "The port pair was put back as it was: nothing was changed.");
  EXPECT_THAT(rig.log,
              ElementsAre("edit 1", "lock", "tool change CNCB7 PortName=COM3,EmuBR=no,AddRTTO=0,AddRITO=10",
                          "tool install 7 HiddenMode=yes PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=10", "unlock"));
  EXPECT_TRUE(rig.flows.BridgeSlots[2].Emulate) << "the table shows what is stored";
  EXPECT_EQ(rig.store.journal, std::nullopt);

  rig.log.clear();
  // The results go in order: the change gets 0, putting the pair back gets 11. The write of Index
  // still fails as before, so the pair now differs from the store and the journal must keep its
  // number 7.
  rig.tool.results = {{0, ""}, {11, "brisko-pairs: cannot write: Read-only file system"}};
  const FlowOutcome notPutBack = rig.flows.Edit("COM3");
  EXPECT_THAT(notPutBack.reason, HasSubstr("The port pair could not be put back as it was ("));
  EXPECT_THAT(notPutBack.reason, HasSubstr("the next change of the bridges puts it back."));
  EXPECT_EQ(rig.store.journal, 7U) << "left for the next command";
}

TEST(BridgeFlows, ABridgeStoredWithPortZeroIsKeptByAnUnrelatedAdd) {
  FlowRig rig;
  TBridgeRec handEdited = LocalBridge("COM2", 0, 1);
  rig.store.WrittenByAnother(SlotsWith({{1, handEdited}}));
  // SaveBridges erases a Port 0 slot: write it as a hand edit would.
  rig.store.memory.WriteText("Bridges\\1", "Port", "0");
  // A port name is enough to make the slot a used one, though Port is 0. COM7 must therefore go
  // into slot 2, and the save must not treat slot 1 as empty.
  rig.store.memory.WriteText("Bridges\\1", "COM", "COM2");
  ASSERT_EQ(rig.flows.LoadConfig().status, FlowStatus::Done);
  rig.editor.accept = AcceptCom7;
  EXPECT_EQ(rig.flows.Add().status, FlowStatus::Done);
  const TBridgeSlots stored = rig.store.Stored();
  EXPECT_EQ(stored[1].COM.str(), "COM2") << "the hand-edited bridge was erased";
  EXPECT_EQ(stored[2].COM.str(), "COM7");
}

// --- Load and reload ----------------------------------------------------------

TEST(BridgeFlows, ReloadReadsTheStoreOnlyWhenAnotherWriterChangedIt) {
  FlowRig rig;
  Prepare(rig, {{2, LocalBridge("COM2", 40002, 2)}});
  // Starts as true so that the false below can only come from the call.
  bool reloaded = true;
  EXPECT_EQ(rig.flows.ReloadIfChanged(reloaded).status, FlowStatus::Done);
  EXPECT_FALSE(reloaded);

  rig.store.WrittenByAnother(SlotsWith({{2, LocalBridge("COM2", 40002, 2)}, {5, LocalBridge("COM10", 40010, 5)}}));
  EXPECT_EQ(rig.flows.ReloadIfChanged(reloaded).status, FlowStatus::Done);
  EXPECT_TRUE(reloaded);
  EXPECT_THAT(Captions(rig), ElementsAre("COM10", "COM2"));

  rig.store.unreadable = true;
  // unreadable alone would go unnoticed, since an unchanged version keeps this call from opening
  // the store.
  ++rig.store.version;
  const FlowOutcome failed = rig.flows.ReloadIfChanged(reloaded);
  EXPECT_EQ(failed.status, FlowStatus::StoreFailed);
  EXPECT_EQ(failed.box, OutcomeBox::StandardError);
  // All ten slots count as unread, so no add can pick one and write over a bridge that may still
  // be stored.
  EXPECT_EQ(rig.flows.UnreadSlots().count(), std::size_t{kMaxBridges}) << "nothing read, nothing to write over";
  // The failed version is remembered, so the same failure is reported once. An add does not rely
  // on that: after a store that could not be opened it tries again even when the version is the
  // same.
  EXPECT_EQ(rig.flows.ReloadIfChanged(reloaded).status, FlowStatus::Done) << "tried again before it changed";
  EXPECT_FALSE(reloaded);
}

}  // namespace
}  // namespace brisko
