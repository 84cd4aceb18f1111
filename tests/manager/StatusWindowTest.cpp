// The manager's live status, against a fake hub on the real status socket:
// the Status window through the states, open beside a usable main window and
// silent once closed; and the row hint, which asks the hub once as it shows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <optional>

#include "FakeStatusHub.h"
#include "ManagerFixture.h"
#include "StatusSamples.h"
#include "StatusWindow.h"
#include "XdgPaths.h"

namespace brisko::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// COM7 in `state` (retrying from 3 s on where that applies), after traffic both ways.
StatusDocument LiveCom7(BridgeState state) {
  BridgeStatus bridge = LiveBridge("COM7", PublishedPortPath("COM7"), "127.0.0.1", 4001, state);
  // Of the states used here, Connected alone gets a start time; the refused and not found ones get
  // a retry time, shown as "(retry in 3 s)".
  if (state == BridgeState::Connected)
    bridge.since = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (state == BridgeState::HostNotFound || state == BridgeState::Refused) bridge.retryIn = 3000ms;
  bridge.toServer = {5, 5, 0, {}};
  // The 2 in the middle is what the tests read as "to port: 2 no connection"; the zeros beside it
  // are not shown.
  bridge.toPort = {4, 4, 0, {0, 2, 0}};
  bridge.holders = {{4321, "picocom"}};
  // Without a start time the hub's line is just "Hub 4242".
  return {HubSummary{4242, std::nullopt}, {bridge}};
}

class LiveStatusTest : public ManagerTest {
 protected:
  // The hub gets its socket here but no document, so each test says what it serves before it opens
  // a status window or hint.
  LiveStatusTest() {
    StoreBridges({LocalBridge("COM7", 4001, 1)});
    hub_.emplace(StatusSocketPath());
  }

  // Needs an open main window, since both the action and the status window are looked up among its
  // children. The reference lasts as long as that window.
  StatusWindow& OpenStatus() {
    Find<QAction>("Status1").trigger();
    auto* window = Window().findChild<StatusWindow*>(QStringLiteral("StatusWindow"));
    if (window == nullptr) throw std::logic_error("no status window");
    return *window;
  }

  static std::vector<std::string> Line(const StatusWindow& window, int row) {
    const auto& table = *window.findChild<QTableWidget*>(QStringLiteral("StatusTable"));
    std::vector<std::string> cells;
    // A cell without an item reads as an empty text, so it shows up as a mismatch and not as a
    // crash.
    for (int column = 0; column < table.columnCount(); ++column)
      cells.push_back(table.item(row, column) == nullptr ? "" : table.item(row, column)->text().toStdString());
    return cells;
  }

  std::optional<FakeStatusHub> hub_;
};

TEST_F(LiveStatusTest, StatusWindowFollowsTheHubWhileShownAndNotAfter) {
  hub_->Serve(LiveCom7(BridgeState::HostNotFound));
  OpenWindow();
  EXPECT_EQ(hub_->Connections(), 0) << "nothing asks the hub before a status window or hint is shown";

  StatusWindow& window = OpenStatus();
  ASSERT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the main window stays in use";
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("HubLine"))->text().toStdString(), "Hub 4242");
  const auto& table = *window.findChild<QTableWidget*>(QStringLiteral("StatusTable"));
  ASSERT_EQ(table.rowCount(), 1);
  EXPECT_EQ(table.horizontalHeaderItem(1)->text().toStdString(), "State");
  // One text per column, so this also fixes the number of columns at nine for this bridge. A value
  // that is not there shows as "-".
  EXPECT_THAT(Line(window, 0),
              ElementsAre("COM7", "host not found (retry in 3 s)", "127.0.0.1:4001", "5", "4",
                          "to port: 2 no connection", "picocom (4321)", "-", PublishedPortPath("COM7")));

  hub_->Serve(LiveCom7(BridgeState::Connected));
  // qWaitFor keeps handling events, so the window's own timer does the refresh. Just the start of
  // the text is compared, because the time after it depends on the clock.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Line(window, 0)[1].starts_with("connected since "); }, 10000))
      << "refreshed about once a second: " << Line(window, 0)[1];
  Click("Button2");  // the main window works meanwhile: stop

  // Sends raw text in place of a status document. The old row must go, so that stale values do not
  // stand beside the error.
  hub_->Answer("garbage");
  EXPECT_TRUE(QTest::qWaitFor([&] { return table.rowCount() == 0; }, 10000));
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("HubLine"))->text().toStdString(),
            "No live status: status document: is not JSON (at byte 1)");

  window.close();
  // `window` is still used after close(), so the test relies on closing to hide the window and not
  // delete it.
  EXPECT_FALSE(window.findChild<QTimer*>(QStringLiteral("StatusRefresh"))->isActive());
  // Counted after closing; 2.5 s then covers at least two refreshes at about one a second, so a
  // timer left running would raise the count.
  const int asked = hub_->Connections();
  QTest::qWait(2500);
  EXPECT_EQ(hub_->Connections(), asked) << "a closed status window asks nothing";

  OpenStatus();
  EXPECT_EQ(&OpenStatus(), &window) << "Status opens the same window again";
  EXPECT_TRUE(window.findChild<QTimer*>(QStringLiteral("StatusRefresh"))->isActive());
}

TEST_F(LiveStatusTest, StatusWindowWithoutAHubSaysSo) {
  OpenWindow();
  // Ended after the main window is open but before the status window asks for the first time.
  hub_.reset();  // nothing listens, and no socket file is left
  const StatusWindow& window = OpenStatus();
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("HubLine"))->text().toStdString(), "No hub runs.");
  EXPECT_EQ(window.findChild<QTableWidget*>(QStringLiteral("StatusTable"))->rowCount(), 0);
}

// Shows the hint of the list's row `n` (the first by default) as hovering would, and gives its text.
std::string HintOfFirstRow(QTreeWidget& list, int n = 0) {
  const QRect row = list.visualItemRect(list.topLevelItem(n));
  // The event carries the position twice, in viewport and in screen coordinates. It goes to the
  // viewport, where the list handles its hints.
  QHelpEvent hover(QEvent::ToolTip, row.center(), list.viewport()->mapToGlobal(row.center()));
  QApplication::sendEvent(list.viewport(), &hover);
  // sendEvent returns after the event is handled, so the hint is already set. QToolTip holds one
  // text for the whole application, the latest shown.
  return QToolTip::text().toStdString();
}

TEST_F(LiveStatusTest, RowHintAsksTheHubOnceAsItShows) {
  hub_->Serve(LiveCom7(BridgeState::Refused));
  OpenWindow();
  const std::string hint = HintOfFirstRow(List());
  // The item's own hint must come first and unchanged, with the live part added after a blank
  // line.
  EXPECT_THAT(hint, StartsWith(List().topLevelItem(0)->toolTip(0).toStdString() + "\n\n")) << "the path stays";
  EXPECT_THAT(hint, HasSubstr(PublishedPortPath("COM7")));
  EXPECT_THAT(hint, HasSubstr("\n\nCOM7: refused (retry in 3 s)\nServer: 127.0.0.1:4001\n"
                              "Bytes: 5 to the server, 4 to the port\nDropped: to port: 2 no connection\n"
                              "Program: picocom (4321)\nLast error: -"));
  EXPECT_EQ(hub_->Connections(), 1);
  // Longer than the status window's refresh of about a second, so a hint that polled in the same
  // way would be caught.
  QTest::qWait(1500);
  EXPECT_EQ(hub_->Connections(), 1) << "a hint that shows is not refreshed: nothing polls";

  hub_->Answer("");
  // A second hover asks the hub again, and the reason for the failure takes the place of the live
  // lines.
  EXPECT_THAT(HintOfFirstRow(List()), HasSubstr("\n\nNo live status: the hub closed without an answer"));
}

TEST_F(LiveStatusTest, BridgeLeftOutShowsBesideThoseThatRunWithItsReason) {
  // Saves a whole new table over the one from the constructor, so COM7 is listed again. It must
  // happen before the window opens.
  StoreBridges({LocalBridge("COM7", 4001, 1), LocalBridge("COM8", 4002, 2)});
  StatusDocument document = LiveCom7(BridgeState::Connected);
  // COM8 is not among the document's bridges, just in this list: one running and one left out make
  // the two rows.
  document.leftOut = {{2, "COM8", "cannot publish /x/COM8: something else is there"}};
  hub_->Serve(document);
  OpenWindow();
  const StatusWindow& window = OpenStatus();
  const auto& table = *window.findChild<QTableWidget*>(QStringLiteral("StatusTable"));
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(Line(window, 0)[0], "COM7");
  // The reason goes into the state column, and the seven columns after it have nothing to show.
  EXPECT_THAT(Line(window, 1), ElementsAre("COM8", "left out: cannot publish /x/COM8: something else is there", "-",
                                           "-", "-", "-", "-", "-", "-"));
  EXPECT_THAT(HintOfFirstRow(List(), 1),
              HasSubstr("\n\nCOM8: left out: cannot publish /x/COM8: something else is there"));
}

}  // namespace
}  // namespace brisko::test
