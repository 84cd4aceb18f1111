// The main window as the user sees it: layout, the enabling rule, start and
// stop of the bridges, the list's order, start-up from the store.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Bystanders.h"
#include "CommandLine.h"
#include "DriverTools.h"
#include "HubParams.h"
#include "ManagerFixture.h"
#include "PortPairCommands.h"
#include "ProgramRun.h"
#include "ServingHub.h"
#include "SettingsStore.h"
#include "TForm2.h"
#include "Unit1.h"
#include "XdgPaths.h"

namespace brisko::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Whether `pid` runs; an ended process that nobody has reaped yet does not.
bool IsRunning(pid_t pid) {
  // Once a process has been reaped its stat file is gone: the open fails, the reads fail with it,
  // and the result is false.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return stat >> pidText >> name >> state && state != "Z";
}

// Gives COM1 on 40001, COM2 on 40002 and so on, up to COM10 on 40010. The table has ten names, so
// `count` must not exceed 10.
std::vector<TBridgeRec> NumberedBridges(int count) {
  static const char* const names[] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "COM10"};
  std::vector<TBridgeRec> bridges;
  for (int i = 0; i < count; ++i) bridges.push_back(LocalBridge(names[i], 40001 + i, static_cast<std::uint8_t>(i + 1)));
  return bridges;
}

// --- Layout ---------------------------------------------------------------

TEST_F(ManagerTest, PlacesEveryControlWhereTheLayoutSays) {
  TForm1& window = OpenWindow();
  const struct {
    const char* name;
    QRect geometry;
    const char* caption;
  } controls[] = {
      {"StartButton", {8, 208, 89, 25}, "&Start bridges"},
      {"Button2", {104, 208, 105, 25}, "St&op bridges"},
      {"AddButton", {392, 25, 75, 25}, "&Add"},
      {"EditButton", {392, 56, 75, 25}, "&Edit"},
      {"DeleteButton", {392, 87, 75, 25}, "&Delete"},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    auto& button = Find<QPushButton>(c.name);
    EXPECT_EQ(button.geometry(), c.geometry);
    EXPECT_EQ(button.text().toStdString(), c.caption);
    // The ampersand marks the access key and is not drawn, so it is removed before measuring. The
    // caption must then leave more than 8 pixels: on a button 75 wide it has to be narrower than
    // 67.
    QString shown = button.text();
    shown.remove(u'&');
    EXPECT_LT(button.fontMetrics().horizontalAdvance(shown), button.width() - 8) << "caption clipped";
  }
  auto& group = Find<QGroupBox>("GroupBox1");
  EXPECT_EQ(group.geometry(), QRect(8, 8, 481, 196));
  // The trailing blank is part of the title.
  EXPECT_EQ(group.title().toStdString(), "Network Bridges ");
  // Measured from the group box, which the next check confirms as the parent: (8, 24) in a group
  // at (8, 8) is (16, 32) in the group's own parent.
  EXPECT_EQ(List().geometry(), QRect(8, 24, 369, 165));
  EXPECT_EQ(List().parentWidget(), &group);

  EXPECT_EQ(window.centralWidget()->size(), QSize(499, 239));
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(window.windowTitle().toStdString(), "Brisko Manager - Halvern Ltd");
  EXPECT_EQ(window.font().family().toStdString(), "MS Sans Serif");
  EXPECT_EQ(window.font().pixelSize(), 11);
  // The window's font names the family asked for; QFontInfo names the one the system really
  // matched.
  EXPECT_EQ(QFontInfo(window.font()).family().toStdString(), "Liberation Sans") << "the narrow stand-in is used";
}

TEST_F(ManagerTest, TabsThroughTheControlsInTheirOrder) {
  OpenWindow();
  const char* const order[] = {"StartButton", "Button2", "BridgeList", "AddButton", "EditButton", "DeleteButton"};
  QWidget* widget = &Find<QWidget>(order[0]);
  for (const char* next : order) {
    SCOPED_TRACE(next);
    EXPECT_EQ(widget->objectName().toStdString(), next);
    // Steps at least once, then past widgets that Tab does not stop at, so the loop compares tab
    // stops alone. The step after the last name is taken but not checked.
    do widget = widget->nextInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus));
  }
}

TEST_F(ManagerTest, ListShowsFourColumnsThatFillItsWidth) {
  StoreBridges(NumberedBridges(1));
  OpenWindow();
  QTreeWidget& list = List();
  QHeaderView& header = *list.header();
  ASSERT_EQ(list.columnCount(), 4);
  const char* const headings[] = {"Port", "Server IP", "Server Port", "Name"};
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(list.headerItem()->text(column).toStdString(), headings[column]);
  }
  EXPECT_EQ(header.sectionSize(0), 50);
  EXPECT_EQ(header.sectionSize(2), 70);
  // The fixed columns take 50 + 70 = 120, and the other two share the rest. With a viewport 365
  // wide, 245 remain: Server IP gets 245 - 122 = 123 and Name gets 122.
  const int shared = list.viewport()->width() - 120;
  EXPECT_EQ(header.sectionSize(1), shared - shared / 2) << "Server IP takes the odd pixel";
  EXPECT_EQ(header.sectionSize(3), shared / 2);
  EXPECT_FALSE(header.sectionsClickable());
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list.editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(ManagerTest, MenuHoldsItsItemsInTheirPlaces) {
  OpenWindow();
  auto& menu = Find<QMenuBar>("MainMenu1");
  const auto top = menu.actions();
  ASSERT_EQ(top.size(), 3);
  EXPECT_EQ(top[0]->text().toStdString(), "&File");
  EXPECT_EQ(top[1]->text().toStdString(), "Bridge");
  // About1 is an action placed directly on the menu bar, so clicking it acts at once instead of
  // opening a menu.
  EXPECT_EQ(top[2], &Find<QAction>("About1"));
  EXPECT_EQ(top[2]->text().toStdString(), "A&bout");
  EXPECT_THAT(Find<QMenu>("File1").actions(), ElementsAre(&Find<QAction>("Hello1")));
  EXPECT_EQ(Find<QAction>("Hello1").text().toStdString(), "Exit");
  EXPECT_THAT(Find<QMenu>("Bridge1").actions(), ElementsAre(&Find<QAction>("Add1"), &Find<QAction>("Edit1"),
                                                            &Find<QAction>("Delete1"), &Find<QAction>("Status1")));
  EXPECT_EQ(Find<QAction>("Add1").text().toStdString(), "&Add");
  EXPECT_EQ(Find<QAction>("Edit1").text().toStdString(), "&Edit");
  EXPECT_EQ(Find<QAction>("Delete1").text().toStdString(), "&Delete");
  EXPECT_EQ(Find<QAction>("Status1").text().toStdString(), "&Status");
  // Action1 exists under its name but belongs to none of the menus checked above.
  EXPECT_EQ(Find<QAction>("Action1").text().toStdString(), "Action1");
}

// --- Enabling rule ----------------------------------------------------------

TEST_F(ManagerTest, FormStatesHoldUntilTheFirstIdleMoment) {
  // The states checked below cannot come from the rule. With no row selected it would disable
  // EditButton, and it gives EditButton and Edit1 the same state, while here one is enabled and
  // the other is not.
  StoreBridges(NumberedBridges(10));
  TForm1 window({});  // not shown: the rule never runs
  LetIdle();
  EXPECT_TRUE(window.findChild<QPushButton*>("AddButton")->isEnabled());
  EXPECT_TRUE(window.findChild<QPushButton*>("EditButton")->isEnabled());
  EXPECT_TRUE(window.findChild<QAction*>("Add1")->isEnabled());
  EXPECT_FALSE(window.findChild<QAction*>("Edit1")->isEnabled());
  EXPECT_FALSE(window.findChild<QAction*>("Delete1")->isEnabled());
}

// One combination of the three things that the rule depends on. `selected` needs at least one row,
// because the test selects row 0.
struct RuleCase {
  const char* name;
  bool running;
  int rows;
  bool selected;
};

class EnablingRule : public ManagerTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(EnablingRule, AllowsChangesOnlyWhileStopped) {
  const RuleCase& c = GetParam();
  StoreBridges(NumberedBridges(c.rows));
  // Started before the window opens, so that the window finds the hub at start-up.
  if (c.running) StartHubElsewhere();
  OpenWindow();
  if (c.selected) {
    List().topLevelItem(0)->setSelected(true);
    // Selecting from code is not a click on the list, so the rule has to be given an idle moment
    // to notice it.
    LetIdle();
  }
  const bool stopped = !c.running;
  // Ten rows is the limit: with ten, Add is disabled even while stopped, yet a selected row can
  // still be edited or deleted. StoppedTenRowsSelected therefore expects canAdd false and
  // canChange true.
  const bool canAdd = stopped && c.rows < 10;
  const bool canChange = stopped && c.selected;
  EXPECT_EQ(Find<QPushButton>("StartButton").isEnabled(), stopped);
  EXPECT_EQ(Find<QPushButton>("AddButton").isEnabled(), canAdd);
  EXPECT_EQ(Find<QAction>("Add1").isEnabled(), canAdd);
  for (const char* name : {"EditButton", "DeleteButton"}) {
    EXPECT_EQ(Find<QPushButton>(name).isEnabled(), canChange) << name;
  }
  for (const char* name : {"Edit1", "Delete1"}) EXPECT_EQ(Find<QAction>(name).isEnabled(), canChange) << name;
  // Stop stays enabled in every case, even with no hub running; the exit, the about page, the
  // menus and the list do too.
  EXPECT_TRUE(Find<QPushButton>("Button2").isEnabled());
  for (const char* name : {"Hello1", "About1"}) EXPECT_TRUE(Find<QAction>(name).isEnabled()) << name;
  EXPECT_TRUE(Find<QMenu>("File1").menuAction()->isEnabled());
  EXPECT_TRUE(Find<QMenu>("Bridge1").menuAction()->isEnabled());
  EXPECT_TRUE(List().isEnabled());
}

// An empty list has no selected variant, as it has no row to select; the other row counts appear
// with and without a selection, stopped and running.
INSTANTIATE_TEST_SUITE_P(
    ManagerTest, EnablingRule,
    ::testing::Values(RuleCase{"StoppedEmpty", false, 0, false}, RuleCase{"StoppedOneRow", false, 1, false},
                      RuleCase{"StoppedOneRowSelected", false, 1, true}, RuleCase{"StoppedTenRows", false, 10, false},
                      RuleCase{"StoppedTenRowsSelected", false, 10, true}, RuleCase{"RunningEmpty", true, 0, false},
                      RuleCase{"RunningOneRow", true, 1, false}, RuleCase{"RunningOneRowSelected", true, 1, true},
                      RuleCase{"RunningTenRows", true, 10, false}, RuleCase{"RunningTenRowsSelected", true, 10, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ManagerTest, ClickOnTheListRunsTheRuleAtOnce) {
  StoreBridges(NumberedBridges(2));
  OpenWindow();
  // Proves that the button starts disabled, so that its being enabled below is the click's doing.
  ASSERT_FALSE(Find<QPushButton>("EditButton").isEnabled());
  ClickRow("COM2");  // no idle moment in between
  EXPECT_TRUE(Find<QPushButton>("EditButton").isEnabled());
  EXPECT_TRUE(Find<QAction>("Delete1").isEnabled());
}

TEST_F(ManagerTest, RuleWaitsWhileAModalBoxIsOpen) {
  StoreBridges(NumberedBridges(1));
  OpenWindow();
  ASSERT_FALSE(Find<QPushButton>("EditButton").isEnabled());
  QDialog box(&Window());
  // Starts as false, so the test fails if the timer's function did not get to set it.
  bool heldDuringBox = false;
  // exec() does not return until the box closes, so the check is queued beforehand and runs inside
  // the box's own event loop. It selects a row, allows an idle moment, notes the result and then
  // closes the box.
  QTimer::singleShot(0, &box, [&] {
    List().topLevelItem(0)->setSelected(true);
    LetIdle();
    heldDuringBox = !Find<QPushButton>("EditButton").isEnabled() && !Find<QAction>("Edit1").isEnabled();
    box.reject();
  });
  box.exec();
  EXPECT_TRUE(heldDuringBox) << "the rule ran while a modal box was open";
  // The selection made during the box is still there, and the first idle moment after the box
  // closes lets the rule catch up with it.
  LetIdle();
  EXPECT_TRUE(Find<QPushButton>("EditButton").isEnabled());
}

TEST_F(ManagerTest, DoubleClickEditsOnlyWhenEditIsAllowed) {
  StoreBridges(NumberedBridges(1));
  StartHubElsewhere();
  OpenWindow();
  WhenEditorOpens({}, "Button2");
  DoubleClickRow("COM1");
  // An idle moment before the check gives an editor that opened late the chance to be noticed.
  LetIdle();
  EXPECT_FALSE(editorOpened()) << "running: a double click does nothing";

  Click("Button2");
  // After the stop, the rule gets an idle moment to enable editing before the second double click.
  LetIdle();
  WhenEditorOpens({}, "Button2");
  DoubleClickRow("COM1");
  EXPECT_TRUE(editorOpened());
}

// --- Start and stop ---------------------------------------------------------

// A start refused before any hub is touched: its box, Start enabled, the
// command unchanged, and no hub run.
TEST_F(ManagerTest, StartRefusedByTheRowsShowsWhyAndRunsNoHub) {
  struct Case {
    const char* about;
    std::vector<TBridgeRec> stored;
    std::function<void(ManagerTest&)> arrange;  // once the window is open
    std::string caption;
    MessageIcon icon;
    std::string text;
  };
  // In the second case the window has already listed COM2 when its slot is emptied. The row stays
  // in the list with no settings behind it, and the message must name that port.
  const std::vector<Case> cases = {
      {"an empty list",
       {},
       [](ManagerTest&) {},
       "Error",
       MessageIcon::Exclamation,
       "No bridges defined! Please define at least one."},
      {"a row without a slot",
       {LocalBridge("COM1", 40001, 1), LocalBridge("COM2", 40002, 2)},
       // as when a newer bridge took COM2's slot
       [](ManagerTest& t) { t.Slots()[2] = TBridgeRec{}; },
       "Brisko Manager",
       MessageIcon::Error,
       "cannot start the bridges: no settings found for port COM2; restart Brisko Manager to reload the bridges."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    // The checks count messages and hub calls for one case alone, so each pass begins anew, before
    // anything is stored.
    StartCase();
    StoreBridges(c.stored);
    // A text that no start would produce, so a command written by mistake would show.
    StoreCommand(" --earlier");
    // A hub that could serve is in place, so an empty list of calls means that Start held back and
    // not that there was nothing to run.
    StageHub("serve");
    OpenWindow();
    c.arrange(*this);
    Click("StartButton");
    // Stops the test here when there is no message, since the lines below index the first one.
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].caption.toStdString(), c.caption);
    EXPECT_EQ(messages[0].icon, c.icon);
    EXPECT_EQ(messages[0].text.toStdString(), c.text);
    EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled());
    EXPECT_EQ(StoredCommand(), " --earlier");
    EXPECT_THAT(HubCalls(), IsEmpty()) << "a hub was run";
  }
}

TEST_F(ManagerTest, StartEndsTheOldHubStartsTheNewOneAndStoresItsCommand) {
  // Stored in the order COM5, COM3 but listed by name, so the parameters expected below, COM3
  // before COM5, show that the hub is given the list's order and not the slots'.
  StoreBridges({LocalBridge("COM5", 40005, 1), LocalBridge("COM3", 40003, 2)});
  OpenWindow();
  // Started after the window has opened, so Start is still enabled and the click has to deal with
  // a hub that was not there at start-up.
  StartHubElsewhere();
  // Taken before the click, while the old hub's call is the only one recorded.
  const pid_t oldHub = HubCalls().at(0).pid;
  Click("StartButton");

  EXPECT_THAT(messages, IsEmpty());
  EXPECT_FALSE(Find<QPushButton>("StartButton").isEnabled());
  const std::string expected = BuildHubParams({"COM3", "COM5"}, StoredBridges());
  EXPECT_EQ(StoredCommand(), expected);
  // Two calls are expected, the hub started above and the one that Start runs; index 1 is the new
  // one.
  const auto calls = HubCallsOnceThere(2);
  ASSERT_EQ(calls.size(), 2U);
  // The stored command, split into arguments, has to be exactly what the hub received.
  EXPECT_EQ(calls[1].args, SplitCommandLine(expected));
  EXPECT_EQ(calls[1].cwd, stage_.driverDir().string());
  EXPECT_FALSE(IsRunning(oldHub)) << "the old hub still runs";
  // The click itself disables Start; AddButton follows from the rule, which needs an idle moment.
  LetIdle();
  EXPECT_FALSE(Find<QPushButton>("AddButton").isEnabled());
}

// A start that the hub does not confirm: the specified box, the reason on
// a line of its own below its text, Start enabled, the command unchanged,
// and nothing serving.
struct RefusedStart {
  const char* name;
  std::function<void(ManagerTest&)> arrange;
  // A function and not a text, because the message may contain the driver folder, which differs
  // from one test's stage to another.
  std::function<std::string(const ManagerTest&)> text;  // the box's whole text
  MessageIcon icon;
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name in a
// failure, where it would otherwise dump the struct's bytes.
void PrintTo(const RefusedStart& row, std::ostream* out) { *out << row.name; }

// Ends with a line break, so that the reason appended to it starts on a line of its own.
const std::string kNotStarted = "Unable to start bridges! Please check your settings and try again\n";

// The two rows fail at different stages. With no hub file the start itself fails, and the box puts
// kNotStarted before the system's reason. With the blank in "bad host" the settings are refused,
// and the box shows that reason alone with the Error icon.
const RefusedStart kRefusedStarts[] = {
    {"no_hub_in_the_driver_folder", [](ManagerTest&) {},
     [](const ManagerTest& t) {
       return kNotStarted + "cannot start " + (t.stage_.driverDir() / t.hubName()).string() +
              ": No such file or directory";
     },
     MessageIcon::Exclamation},
    {"a_server_address_that_the_hub_cannot_take",
     [](ManagerTest& t) {
       // The hub is put in place here so that the address is the one thing wrong.
       t.StageHub("serve");
       TBridgeRec bridge = LocalBridge("COM1", 40001, 1);
       bridge.IP = "bad host";
       t.StoreBridges({bridge});
     },
     [](const ManagerTest&) {
       return std::string(
           "cannot start the bridges: COM1: 'bad host' is not a valid server IP address: it may not contain blanks, "
           "double quotes or control characters; edit the bridge.");
     },
     MessageIcon::Error},
};

class RefusedStartTest : public ManagerTest, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStartTest, ShowsTheReasonAndLeavesStartEnabledAndTheCommandUnchanged) {
  // Stored first, so that a row's arrange step can replace it, as the "bad host" row does. Both
  // happen before the window opens, because the window takes its bridges from the store at
  // start-up.
  StoreBridges(NumberedBridges(1));
  StoreCommand(" --earlier");
  GetParam().arrange(*this);
  OpenWindow();
  Click("StartButton");
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].text.toStdString(), GetParam().text(*this));
  EXPECT_EQ(messages[0].icon, GetParam().icon);
  EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled());
  EXPECT_EQ(StoredCommand(), " --earlier");
  EXPECT_FALSE(ManagerTools().Running()) << "a hub serves after a refused start";
}

INSTANTIATE_TEST_SUITE_P(ManagerTest, RefusedStartTest, ::testing::ValuesIn(kRefusedStarts),
                         [](const auto& row) { return std::string(row.param.name); });

// The real port-pair tool and hub: COM2's pair was never installed.
TEST_F(ManagerTest, StartWithABridgeLeftOutRunsTheOthersAndNamesIt) {
  stage_.StageDriverTool(kPortPairToolName);
  StageRealHub();
  const std::vector<TBridgeRec> bridges = NumberedBridges(2);
  StoreBridges(bridges);
  // Installs pair 1 for COM1 and nothing for COM2, which leaves the hub one bridge to run and one
  // to report. A code of 0 is required first, as otherwise both would be missing.
  ASSERT_EQ(ManagerTools().Run(BuildInstallCommand(bridges[0], 1), false).code, 0U);
  OpenWindow();
  Click("StartButton");
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].caption.toStdString(), "Error");
  EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
  EXPECT_EQ(messages[0].text.toStdString(),
            "The bridges were started, but not all of them:\n"
            "bridge of pair 2: no such port pair; install it with brisko-pairs");
  // A partial start counts as running: Start is disabled, and the stored command names both
  // bridges, including the one left out.
  EXPECT_FALSE(Find<QPushButton>("StartButton").isEnabled());
  EXPECT_EQ(StoredCommand(), BuildHubParams({"COM1", "COM2"}, StoredBridges()));
  // is_symlink looks at the link itself and does not follow it, so this checks the published name
  // and not what it leads to.
  EXPECT_TRUE(std::filesystem::is_symlink(stage_.portsDir() / "COM1")) << "COM1 is not published";
}

TEST_F(ManagerTest, StartShowsTheParametersFirstInDebugMode) {
  StoreBridges(NumberedBridges(2));
  StageHub("serve");
  // Mixed case on purpose: the switch is recognised whatever its case, but "mdebug" without the
  // dash is not taken for it, as a start-up test further down shows.
  OpenWindow({QStringLiteral("-MDebug")});
  EXPECT_TRUE(Window().Flows().DebugMode);
  // Starts as true, so a message that did not appear would fail the check below as well.
  bool hubRanDuringMessage = true;
  // Runs at the moment the message is shown, before the click returns. Looking after the click
  // would be too late, since the hub has been started by then.
  onMessage = [&](const MessageRequest&) { hubRanDuringMessage = ManagerTools().Running() || !HubCalls().empty(); };
  Click("StartButton");
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].caption.toStdString(), "Brisko Manager");
  EXPECT_EQ(messages[0].icon, MessageIcon::None);
  EXPECT_EQ(messages[0].text.toStdString(), StoredCommand()) << "the parameters alone, without the program";
  EXPECT_FALSE(hubRanDuringMessage) << "the hub started before the message was closed";
  EXPECT_EQ(HubCallsOnceThere(1).size(), 1U);
}

TEST_F(ManagerTest, StopEndsTheHubAndEnablesStartSilently) {
  StoreBridges(NumberedBridges(1));
  // Stop must leave the stored command alone, and this text makes any change visible.
  StoreCommand(" --kept");
  StartHubElsewhere();
  OpenWindow();
  ASSERT_FALSE(Find<QPushButton>("StartButton").isEnabled()) << "the running hub was not found at start-up";
  Click("Button2");
  EXPECT_FALSE(ManagerTools().Running());
  EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled());
  EXPECT_THAT(messages, IsEmpty());
  EXPECT_EQ(StoredCommand(), " --kept");

  Click("Button2");  // again, with no hub
  EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled());
  EXPECT_THAT(messages, IsEmpty());
}

TEST_F(ManagerTest, ExitClosesTheWindowAndLeavesTheHubRunning) {
  StoreBridges(NumberedBridges(1));
  StageHub("serve");
  OpenWindow();
  Click("StartButton");
  ASSERT_TRUE(ManagerTools().Running());
  // Despite its name, Hello1 is the Exit entry of the File menu.
  Find<QAction>("Hello1").trigger();
  EXPECT_FALSE(Window().isVisible());
  // The hub is a process of its own, so the bridges go on serving after the window has closed.
  EXPECT_TRUE(ManagerTools().Running());
}

// --- Following the hub ------------------------------------------------------

// However the hub that serves the bridges ends, the window shows them
// stopped: the hub's end wakes the event loop, nothing polls for it.
struct HubEnd {
  const char* name;
  int signal;
  bool foundAtStartUp;  // else started in the window
};

void PrintTo(const HubEnd& row, std::ostream* out) { *out << row.name; }

class HubEndTest : public ManagerTest, public ::testing::WithParamInterface<HubEnd> {};

TEST_P(HubEndTest, ShowsTheBridgesStoppedOnceTheHubEnds) {
  StoreBridges(NumberedBridges(1));
  StageHub("serve");
  // The hub is either there before the window opens or started by the window's own button. Both
  // ways must lead to the same state, Start disabled, before the hub is ended.
  if (GetParam().foundAtStartUp) StartHubElsewhere();
  OpenWindow();
  if (!GetParam().foundAtStartUp) Click("StartButton");
  ASSERT_FALSE(Find<QPushButton>("StartButton").isEnabled());
  // Looks the hub up by its ports folder, which works whoever started it. The result may be empty,
  // hence the assertion before it is used.
  const auto hub = FindServingHub(stage_.portsDir().string());
  ASSERT_TRUE(hub);
  // Signal 9 cannot be caught, so in those cases the hub has no chance to report its own end; the
  // window has to notice that the process is gone.
  ASSERT_EQ(::kill(*hub, GetParam().signal), 0);
  // A generous wait on a loaded machine; the window is told at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Find<QPushButton>("StartButton").isEnabled(); }, 10000));
  LetIdle();
  EXPECT_TRUE(Find<QPushButton>("AddButton").isEnabled()) << "the enabling rule saw the bridges stopped";
  EXPECT_THAT(messages, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(ManagerTest, HubEndTest,
                         ::testing::Values(HubEnd{"killed_with_signal_9", SIGKILL, false},
                                           HubEnd{"terminated_by_another_program", SIGTERM, false},
                                           HubEnd{"found_at_start_up_then_killed", SIGKILL, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ManagerTest, StartAndStopLeaveANamesakeAndTheHubOfAnotherPortsFolderAlone) {
  // Both processes run before the window opens and have to be running still after Start and after
  // Stop.
  const Bystanders others(stage_, hubName());
  StoreBridges(NumberedBridges(1));
  StageHub("serve");
  OpenWindow();
  // Neither bystander may count as the hub: a matching program name with other ports, or a hub on
  // another folder, must leave Start enabled.
  EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled()) << "another process was taken for the hub";
  Click("StartButton");
  EXPECT_THAT(messages, IsEmpty());
  EXPECT_FALSE(Find<QPushButton>("StartButton").isEnabled());
  EXPECT_TRUE(others.BothRun()) << "Start ended another process";
  Click("Button2");
  EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled());
  EXPECT_FALSE(ManagerTools().Running());
  EXPECT_TRUE(others.BothRun()) << "Stop ended another process";
}

// Receives the addresses that the program asks the desktop to open. QDesktopServices calls its
// handler by slot name, so the class needs Q_OBJECT and the moc file included at the end.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(ManagerTest, AboutOpensTheConfiguredPage) {
  OpenWindow();
  UrlCatcher catcher;
  // QStringLiteral needs BRISKO_ABOUT_URL to expand to a string literal.
  const QUrl page(QStringLiteral(BRISKO_ABOUT_URL));
  // Handlers are registered by scheme, so the page lands in the catcher instead of a browser. It
  // has to be in place before the action is triggered.
  QDesktopServices::setUrlHandler(page.scheme(), &catcher, "Open");
  Find<QAction>("About1").trigger();
  // Removed again, because the registration is global to the program and the catcher lasts for
  // this test alone.
  QDesktopServices::unsetUrlHandler(page.scheme());
  EXPECT_THAT(catcher.opened, ElementsAre(page));
  EXPECT_THAT(messages, IsEmpty());
}

// --- List order and rows ----------------------------------------------------

TEST_F(ManagerTest, ListsRowsInTheSystemsTextOrder) {
  // Names are compared as text, not as numbers: COM10 comes before COM2 because at the fourth
  // character 1 sorts before 2. COM1 comes before COM12 because it ends first.
  const struct {
    const char* about;
    std::vector<const char*> stored;  // in slot order
    std::vector<std::string> listed;
  } cases[] = {
      {"two digits before one", {"COM2", "COM10", "COM3"}, {"COM10", "COM2", "COM3"}},
      {"letters without regard to case", {"COM2", "com10"}, {"com10", "COM2"}},
      {"case decides a tie, lower first", {"COM3", "com3"}, {"com3", "COM3"}},
      {"prefix first", {"COM12", "COM1"}, {"COM1", "COM12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    std::vector<TBridgeRec> bridges;
    // The bridges differ in name alone, so nothing but the name can decide the order.
    for (const char* name : c.stored) bridges.push_back(LocalBridge(name, 40001, 1));
    StartCase();
    StoreBridges(bridges);
    OpenWindow();
    EXPECT_THAT(Captions(), ElementsAreArray(c.listed));
  }
}

TEST_F(ManagerTest, RowShowsTheBridgeAndWhereItsPortIsOpened) {
  TBridgeRec bridge = LocalBridge("COM7", 4001, 1);
  bridge.Name = "Scale";
  StoreBridges({bridge});
  OpenWindow();
  EXPECT_THAT(Rows(), ElementsAre(ElementsAre("COM7", "127.0.0.1", "4001", "Scale")));
  const QString hint = List().topLevelItem(0)->toolTip(0);
  EXPECT_THAT(hint.toStdString(), HasSubstr(PublishedPortPath("COM7")));
  // Given in milliseconds: the hint, which holds the path to copy or read, stays for 30 seconds.
  EXPECT_EQ(List().toolTipDuration(), 30000);
}

// --- Start-up ---------------------------------------------------------------

TEST_F(ManagerTest, StartsEmptyStoppedAndWithoutDebugMode) {
  // Without its dash the word is no switch, so debug mode has to stay off.
  OpenWindow({QStringLiteral("mdebug")});
  EXPECT_THAT(Captions(), IsEmpty());
  EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled());
  EXPECT_FALSE(Window().Flows().DebugMode);
  EXPECT_THAT(messages, IsEmpty());
  EXPECT_NE(Window().findChild<TForm2*>(), nullptr) << "the editor is made at start-up";
}

TEST_F(ManagerTest, AHubServingAtProgramStartShowsAsRunningFromTheStart) {
  StoreBridges(NumberedBridges(1));
  StartHubElsewhere();
  OpenWindow();
  EXPECT_FALSE(Find<QPushButton>("StartButton").isEnabled());
  EXPECT_FALSE(Find<QPushButton>("AddButton").isEnabled());
  // Stop looks afresh, and finds and ends that hub.
  Click("Button2");
  EXPECT_FALSE(ManagerTools().Running());
  EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled());
  EXPECT_THAT(messages, IsEmpty());
}

TEST_F(ManagerTest, StoreErrorAtStartUpIsShownAndEndsTheCreationHandler) {
  // Slot 1 reads; slot 2's port is a list, not a text: the load stops there.
  std::filesystem::create_directories(stage_.configDir() / "Halvern");
  // The doubled backslash writes a single one, which separates group and key in this format.
  // QSettings reads a value with an unquoted comma as a list, so "1, 2" arrives as two texts where
  // one is expected.
  std::ofstream(stage_.configDir() / "Halvern" / "Brisko Manager.conf")
      << "[Bridges]\n1\\Port=40001\n1\\COM=COM1\n2\\Port=1, 2\n2\\COM=COM2\n";
  // A hub is running and the debug switch is given, so that their having no effect below proves
  // that the error ended the start-up early.
  StartHubElsewhere();
  OpenWindow({QStringLiteral("-mdebug")});

  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].caption.toStdString(), "Brisko Manager");
  EXPECT_EQ(messages[0].icon, MessageIcon::Error);
  // The quote comes before the full stop in character code: none is added.
  EXPECT_EQ(messages[0].text.toStdString(), "Invalid data type for 'Port'");
  EXPECT_THAT(Captions(), ElementsAre("COM1")) << "bridges loaded before the error stay";
  EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled()) << "no hub check after the error";
  EXPECT_FALSE(Window().Flows().DebugMode) << "the switch is not read after the error";
  EXPECT_NE(Window().findChild<TForm2*>(), nullptr);
  EXPECT_TRUE(Window().isVisible());
}

// Closes every real message box that opens, with its OK button, and keeps
// what each showed: the boxes themselves, not the seam's requests.
class RealBoxes {
 public:
  // Setting an empty handler lets the real boxes appear. The handler it replaces is kept, and the
  // destructor puts it back for the tests that follow.
  RealBoxes() : recording_(SetMessageHandler({})) {
    // A modal box blocks its caller but runs an event loop of its own, so this timer keeps firing
    // while the box is open and can close it.
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      // The cast also gives null when another kind of modal window is active, which is then left
      // open for whoever opened it.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      // Recorded before the click, because the click closes the box and it may be gone afterwards.
      seen.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll_.start();
  }
  ~RealBoxes() { SetMessageHandler(recording_); }
  RealBoxes(const RealBoxes&) = delete;
  RealBoxes& operator=(const RealBoxes&) = delete;

  // The defaulted comparison lets the test match whole boxes, caption, text and icon together,
  // with ElementsAre.
  struct Seen {
    std::string caption;
    std::string text;
    QMessageBox::Icon icon;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;

 private:
  MessageHandler recording_;
  QTimer poll_;
};

TEST_F(ManagerTest, GarbageStoreIsShownInTheErrorBoxAndNeverWrittenOver) {
  const std::filesystem::path store = SettingsStorePath();
  std::filesystem::create_directories(store.parent_path());
  constexpr char kGarbage[] = "these are not settings\n\177ELF\x02\x00\xff\n";
  // The text contains a zero byte, where a plain C string would end. Its length is therefore taken
  // from the array, less the terminator.
  std::ofstream(store, std::ios::binary) << std::string_view(kGarbage, sizeof kGarbage - 1);
  const std::string before = FileText(store);
  // In place so that the check for no hub calls means that Start refused, not that no hub was
  // found.
  StageHub("run");
  const RealBoxes boxes;
  const RealBoxes::Seen unreadable{"Brisko Manager",
                                   "cannot open the bridge store \"" + store.string() +
                                       "\": it is not a valid settings file; correct it or move it away.",
                                   QMessageBox::Critical};

  const EditorInput com7{.port = "COM7", .serverPort = "40007"};

  OpenWindow();
  EXPECT_THAT(boxes.seen, ElementsAre(unreadable)) << "at start-up";
  EXPECT_THAT(Captions(), IsEmpty());
  EXPECT_TRUE(Find<QPushButton>("AddButton").isEnabled());

  // The editor's answers are prepared although it must not open, so that if it did, editorOpened()
  // would report it.
  WhenEditorOpens(com7);
  Click("AddButton");
  EXPECT_FALSE(editorOpened()) << "nothing is asked that could not be kept";
  Click("StartButton");
  // Three boxes in all: one at start-up, one for Add and one for Start, each with the same reason.
  EXPECT_THAT(boxes.seen, ElementsAre(unreadable, unreadable, unreadable)) << "add and start say why again";
  EXPECT_THAT(PortPairCalls(), IsEmpty());
  EXPECT_THAT(HubCalls(), IsEmpty());
  EXPECT_TRUE(Find<QPushButton>("StartButton").isEnabled());
  // Compares the whole file, byte for byte, with its contents before the window opened.
  EXPECT_EQ(FileText(store), before);

  // Once the user has moved the file away, the store is theirs to fill.
  std::filesystem::remove(store);
  WhenEditorOpens(com7);
  Click("AddButton");
  EXPECT_TRUE(editorOpened());
  // Still the three from before, so this Add raised no box.
  EXPECT_EQ(boxes.seen.size(), 3U);
  EXPECT_THAT(Captions(), ElementsAre("COM7"));
  // Read back from the store and not from the list: the new bridge was really saved, in slot 1.
  EXPECT_EQ(StoredBridges()[1].COM.str(), "COM7");
}

}  // namespace
}  // namespace brisko::test

#include "MainWindowTest.moc"
