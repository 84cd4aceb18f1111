// The add, edit and delete flows through the real main window and editor,
// with a fake port-pair tool that records its arguments and exits as told.
// The flows' rules have their tables in tests/core/BridgeFlowsTest.cpp;
// these cases check what the window adds to them: the editor's controls,
// the boxes, the rows and the tool's own argument vector.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <vector>

#include "CommandLine.h"
#include "HubParams.h"
#include "ManagerFixture.h"
#include "Unit1.h"

namespace brisko::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using Args = std::vector<std::string>;

// Returns a copy of the slot's record, so the result stays valid when the table passed in is a
// temporary.
TBridgeRec Stored(const TBridgeSlots& table, int n) { return table[static_cast<std::size_t>(n)]; }

// --- Add --------------------------------------------------------------------

TEST_F(ManagerTest, AddTakesTheFirstFreeSlotAndInstallsThatPair) {
  // Slots 2 and 5 are taken, so the first free one is 1: the gap in front is filled, neither 3 nor
  // 6 is used. The pair is installed under that same number.
  StoreBridgesIn({{2, LocalBridge("COM2", 40002, 2)}, {5, LocalBridge("COM5", 40005, 5)}});
  OpenWindow();
  // The input is set before the click because the editor opens, is filled in and closes within it;
  // the checks below run when the flow is over.
  WhenEditorOpens({.port = "COM7",
                   .baud = "19200",
                   .emulate = true,
                   .connect = 1,
                   .ip = "127.0.0.1",
                   .serverPort = "40007",
                   .name = "Scale",
                   .disDelay = "250",
                   .txDelay = "20",
                   .rxDelay = "30"});
  Click("AddButton");

  ASSERT_TRUE(editorOpened());
  // Only part of the input belongs to the pair: port name, baud emulation and the transmit delay,
  // where 20 arrives as AddRITO=20. The receive delay of 30, the baud rate and the name must not
  // show up here; they are kept in the bridge's record alone.
  EXPECT_THAT(PortPairCalls(),
              ElementsAre(Args{"install", "1", "HiddenMode=yes", "PortName=COM7,EmuBR=yes,AddRTTO=0,AddRITO=20"}));
  EXPECT_THAT(messages, IsEmpty());
  // Rows are ordered by port name and not by slot: COM7 sits in slot 1 and is still listed last.
  EXPECT_THAT(Rows(),
              ElementsAre(ElementsAre("COM2", "127.0.0.1", "40002", ""), ElementsAre("COM5", "127.0.0.1", "40005", ""),
                          ElementsAre("COM7", "127.0.0.1", "40007", "Scale")));
  TBridgeRec expected = LocalBridge("COM7", 40007, 1);
  // Set in the window's own table only. The same record is compared with the store further down,
  // after this flag has been put back to 0.
  expected.EditFlag = 1;
  expected.Baud = 19200;
  // Item 1 of the editor's connect choice stands for cnCts; the edit test below covers item 4,
  // cnAlways.
  expected.Connect = cnCts;
  expected.Name = "Scale";
  expected.Delay = 250;
  expected.TXDelay = 20;
  expected.RXDelay = 30;
  EXPECT_EQ(Slots()[1], expected);
  expected.EditFlag = 0;  // never stored
  EXPECT_EQ(Stored(StoredBridges(), 1), expected);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor outlived the wait";
}

// Port names are compared as text: COM10 comes before COM2 because '1' sorts before '2'. Slots 1
// and 2 are taken, so the tool is asked for pair 3.
TEST_F(ManagerTest, AddSortsTheNewRowIntoPlace) {
  StoreBridges({LocalBridge("COM2", 40002, 1), LocalBridge("COM3", 40003, 2)});
  OpenWindow();
  WhenEditorOpens({.port = "COM10", .serverPort = "40010"});
  Find<QAction>("Add1").trigger();
  EXPECT_THAT(Captions(), ElementsAre("COM10", "COM2", "COM3"));
  EXPECT_THAT(PortPairCalls(), ElementsAre(ElementsAre("install", "3", "HiddenMode=yes", HasSubstr("COM10"))));
}

// The box's text as the user knows it, and the system's reason why the
// tool could not be started on a line of its own.
TEST_F(ManagerTest, FailedInstallTellsTheUserAndChangesNothing) {
  // Without a behaviour there is no tool at its path, so the start itself fails and the box ends
  // with the system's reason instead of an exit code.
  StartCase(nullptr);
  StoreBridges({LocalBridge("COM2", 40002, 1)});
  // Taken before the window opens, so that the comparison at the end covers the whole stored table
  // and not just the slot in question.
  const TBridgeSlots before = StoredBridges();
  OpenWindow();
  WhenEditorOpens({.port = "COM4", .serverPort = "40004"});
  Click("AddButton");

  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].caption.toStdString(), "Error");
  EXPECT_EQ(messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(messages[0].text.toStdString(),
            "Unable to create COM port! The port may be in use.\nPlease try with another port number.\ncannot start " +
                (stage_.driverDir() / kPortPairToolName).string() + ": No such file or directory");
  EXPECT_THAT(Captions(), ElementsAre("COM2"));
  EXPECT_EQ(StoredBridges(), before);
  // Slot 2 is the one the new bridge would have got. It must be an empty record again, or a bridge
  // that has no pair would occupy it.
  EXPECT_EQ(Slots()[2], TBridgeRec{});
}

// --- Edit -------------------------------------------------------------------

TEST_F(ManagerTest, EditOfFieldsThePairDoesNotCarryRunsNoTool) {
  StoreBridges({LocalBridge("COM3", 40003, 1)});
  OpenWindow();
  ClickRow("COM3");
  // Fields left out here keep what the editor shows. Port, emulation and transmit delay are left
  // out on purpose: they are what the tool's parameter text carries, and a change to one of them
  // would run the tool.
  WhenEditorOpens({.baud = "115200",
                   .connect = 4,
                   .ip = "localhost",
                   .serverPort = "40033",
                   .name = "Meter",
                   .disDelay = "0",
                   .rxDelay = "5"});
  Click("EditButton");

  ASSERT_TRUE(editorOpened());
  EXPECT_THAT(PortPairCalls(), IsEmpty());
  EXPECT_THAT(messages, IsEmpty());
  EXPECT_THAT(Rows(), ElementsAre(ElementsAre("COM3", "localhost", "40033", "Meter")));
  const TBridgeRec stored = Stored(StoredBridges(), 1);
  EXPECT_EQ(stored.IP.str(), "localhost");
  EXPECT_EQ(stored.Port, 40033);
  EXPECT_EQ(stored.Baud, 115200);
  EXPECT_EQ(stored.Connect, cnAlways);
  EXPECT_EQ(stored.Delay, 0);
  EXPECT_EQ(stored.RXDelay, 5);
  EXPECT_EQ(stored.Index, 1);
}

// The pair is changed by its Index (7 in slot 2, as a store may hold), and
// the change keeps the kind of port that the editor neither shows nor writes.
TEST_F(ManagerTest, EditOfWhatThePairCarriesChangesThePairByItsIndex) {
  TBridgeRec cuse = LocalBridge("COM3", 40003, 7);
  // A kind other than the default, since only such a kind is written out: the install in the first
  // test has no Device entry, the change below ends in Device=cuse.
  cuse.Device = PortDevice::Cuse;
  StoreBridgesIn({{2, cuse}});
  OpenWindow();
  ClickRow("COM3");
  // One changed field is enough to run the tool, but the parameter text then names all the pair's
  // values, the unchanged port name and emulation included.
  WhenEditorOpens({.txDelay = "25"});
  Click("EditButton");
  ASSERT_TRUE(editorOpened());
  EXPECT_THAT(PortPairCalls(),
              ElementsAre(Args{"change", "CNCB7", "PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=25,Device=cuse"}));
  EXPECT_THAT(messages, IsEmpty());
  EXPECT_EQ(Stored(StoredBridges(), 2).Index, 7);
  EXPECT_EQ(Stored(StoredBridges(), 2).Device, PortDevice::Cuse);
  EXPECT_EQ(Slots()[2].Device, PortDevice::Cuse);
}

// As text COM35 sorts before COM4, so the renamed row moves from first to last. Only the row
// moves: the bridge stays in slot 1, and one row is still selected afterwards.
TEST_F(ManagerTest, RenamedPortIsSortedIntoItsNewPlace) {
  StoreBridges({LocalBridge("COM3", 40003, 1), LocalBridge("COM35", 40035, 2)});
  OpenWindow();
  ASSERT_THAT(Captions(), ElementsAre("COM3", "COM35"));
  ClickRow("COM3");
  WhenEditorOpens({.port = "COM4"});
  Find<QAction>("Edit1").trigger();
  ASSERT_TRUE(editorOpened());
  EXPECT_THAT(Captions(), ElementsAre("COM35", "COM4"));
  EXPECT_EQ(Stored(StoredBridges(), 1).COM.str(), "COM4");
  EXPECT_EQ(List().selectedItems().size(), 1);
}

TEST_F(ManagerTest, FailedChangeKeepsTheOldBridgeAndNamesPortAndCode) {
  StartCase("exit 4");
  StoreBridges({LocalBridge("COM3", 40003, 1)});
  const TBridgeSlots before = StoredBridges();
  OpenWindow();
  ClickRow("COM3");
  // Switching emulation off is what makes the tool run; the new address alone would not. The
  // address is there to show that a failed change also drops the fields that the tool never sees.
  WhenEditorOpens({.emulate = false, .ip = "localhost"});
  Click("EditButton");

  ASSERT_TRUE(editorOpened());
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].caption.toStdString(), "Error");
  EXPECT_EQ(messages[0].icon, MessageIcon::Error);
  EXPECT_THAT(messages[0].text.toStdString(), AllOf(HasSubstr("COM3"), HasSubstr("exit code 4")));
  EXPECT_THAT(Rows(), ElementsAre(ElementsAre("COM3", "127.0.0.1", "40003", "")));
  EXPECT_EQ(StoredBridges(), before);
  EXPECT_EQ(Slots()[1], Stored(before, 1));
}

TEST_F(ManagerTest, CancelledEditChangesNothing) {
  StoreBridges({LocalBridge("COM3", 40003, 1)});
  OpenWindow();
  ClickRow("COM3");
  // The second argument names the button that closes the editor, here the one that cancels. The
  // values are typed in first, so the test shows that they are discarded.
  WhenEditorOpens({.port = "COM4", .ip = "localhost"}, "Button2");
  Click("EditButton");
  ASSERT_TRUE(editorOpened());
  EXPECT_THAT(PortPairCalls(), IsEmpty());
  EXPECT_THAT(Captions(), ElementsAre("COM3"));
  EXPECT_EQ(Slots()[1].IP.str(), "127.0.0.1");
}

// --- Delete -----------------------------------------------------------------

TEST_F(ManagerTest, DeleteRemovesTheBridgeOnlyWhenTheToolSucceeds) {
  struct Case {
    const char* about;
    const char* behaviour;
    bool removed;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"exit 0", "exit 0", true, ""},
      {"exit 10 fails", "exit 10", false, "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    // Each round needs a fresh case: the checks below count boxes and tool calls exactly, so
    // leftovers of the first round would fail the second.
    StartCase(c.behaviour);
    // Slot 2 holds Index 7, so the call "remove 7" shows that the pair is addressed by its Index
    // and not by its slot.
    StoreBridgesIn({{1, LocalBridge("COM1", 40001, 1)}, {2, LocalBridge("COM3", 40003, 7)}});
    OpenWindow();
    ClickRow("COM3");
    answers = {MessageAnswer::Yes};
    Click("DeleteButton");

    // At least one, as the count depends on the case: the question alone on success, the question
    // and an error box on failure.
    ASSERT_GE(messages.size(), 1U);
    EXPECT_EQ(messages[0].caption.toStdString(), "Please confirm");
    EXPECT_EQ(messages[0].text.toStdString(), "Are you sure you want to delete this bridge?");
    EXPECT_EQ(messages[0].icon, MessageIcon::Question);
    EXPECT_EQ(messages[0].buttons, MessageButtons::YesNo);
    EXPECT_THAT(PortPairCalls(), ElementsAre(Args{"remove", "7"}));
    const TBridgeSlots stored = StoredBridges();
    if (c.removed) {
      EXPECT_EQ(messages.size(), 1U);
      EXPECT_THAT(Captions(), ElementsAre("COM1"));
      EXPECT_EQ(Slots()[2], TBridgeRec{});
      // An empty slot reads back with port 0.
      EXPECT_EQ(stored[2].Port, 0) << "the section is still stored";
    } else {
      ASSERT_EQ(messages.size(), 2U);
      EXPECT_EQ(messages[1].icon, MessageIcon::Error);
      EXPECT_THAT(messages[1].text.toStdString(), AllOf(HasSubstr("COM3"), HasSubstr(c.code)));
      EXPECT_THAT(Captions(), ElementsAre("COM1", "COM3"));
      EXPECT_EQ(stored[2].Port, 40003);
    }
    EXPECT_EQ(stored[1].Port, 40001);
  }
}

// The question is the only box, and the tool must not run before it has been answered with Yes.
TEST_F(ManagerTest, DeleteAnsweredNoRunsNothing) {
  StoreBridges({LocalBridge("COM3", 40003, 1)});
  OpenWindow();
  ClickRow("COM3");
  answers = {MessageAnswer::No};
  Find<QAction>("Delete1").trigger();
  EXPECT_EQ(messages.size(), 1U);
  EXPECT_THAT(PortPairCalls(), IsEmpty());
  EXPECT_THAT(Captions(), ElementsAre("COM3"));
  EXPECT_EQ(StoredBridges()[1].Port, 40003);
}

TEST_F(ManagerTest, RowWithoutSlotCannotBeEditedOrDeleted) {
  StoreBridges({LocalBridge("COM3", 40003, 1)});
  OpenWindow();
  // Emptied only after the window has built its list, so the row remains while no slot holds its
  // port any more.
  Slots()[1] = TBridgeRec{};  // as when a newer bridge took COM3's slot
  ClickRow("COM3");
  // The editor is not expected. Should it open all the same, it is cancelled and the check below
  // fails, where an unanswered editor would hold up the test.
  WhenEditorOpens({}, "Button2");
  Click("EditButton");
  EXPECT_FALSE(editorOpened()) << "the editor opened on no slot";
  // Yes takes the delete past its question, so that the refusal comes from the lookup of the slot.
  answers = {MessageAnswer::Yes};
  Click("DeleteButton");

  ASSERT_EQ(messages.size(), 3U);  // edit refused, delete question, delete refused
  for (const std::size_t refusal : {0U, 2U}) {
    EXPECT_EQ(messages[refusal].icon, MessageIcon::Error);
    EXPECT_THAT(messages[refusal].text.toStdString(), HasSubstr("COM3"));
  }
  EXPECT_THAT(PortPairCalls(), IsEmpty());
  EXPECT_THAT(Captions(), ElementsAre("COM3"));
}

// --- End to end ---------------------------------------------------------------

TEST_F(ManagerTest, TwoBridgesAddedThroughTheWindowsStartAndStop) {
  StageHub("serve");
  OpenWindow();
  // COM5 is added first and so takes slot 1, COM3 slot 2. Rows and slots thus run in opposite
  // order.
  WhenEditorOpens({.port = "COM5", .ip = "127.0.0.1", .serverPort = "40105", .rxDelay = "20"});
  Click("AddButton");
  ASSERT_TRUE(editorOpened());
  WhenEditorOpens({.port = "COM3", .connect = 4, .ip = "127.0.0.1", .serverPort = "40103"});
  Click("AddButton");
  ASSERT_TRUE(editorOpened());
  ASSERT_THAT(Captions(), ElementsAre("COM3", "COM5"));
  LetIdle();

  Click("StartButton");
  EXPECT_THAT(messages, IsEmpty());
  const std::string command = StoredCommand();
  // The ports are passed in the order of the rows, which is not the order of the slots.
  EXPECT_EQ(command, BuildHubParams({"COM3", "COM5"}, StoredBridges()));
  EXPECT_THAT(command, AllOf(HasSubstr("127.0.0.1:40103"), HasSubstr("127.0.0.1:40105")));
  // The hub is a process of its own and records its run in its own time, so the test waits for the
  // record before reading it.
  const auto calls = HubCallsOnceThere(1);
  ASSERT_EQ(calls.size(), 1U);
  // The stored text, split into arguments, must be exactly what the hub received: what is kept and
  // what is run cannot drift apart.
  EXPECT_EQ(calls[0].args, SplitCommandLine(command));
  EXPECT_TRUE(ManagerTools().Running());

  // This is the main window's button that stops the hub, not the editor's of the same name.
  // Stopping leaves the stored command as it was.
  Click("Button2");
  EXPECT_FALSE(ManagerTools().Running());
  EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled());
  EXPECT_EQ(StoredCommand(), command);
}

}  // namespace
}  // namespace brisko::test
