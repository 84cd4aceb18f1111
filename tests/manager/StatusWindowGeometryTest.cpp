// The Status window as a desktop user sees it, on a real X display (Xvfb,
// 1024 x 768) at the manager's font: four bridges in different states with
// long texts; the window is photographed and its geometry checked: over the
// manager, inside the screen, no heading cut, no cell cut, no horizontal
// scroll bar.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTest>
#include <QTextLayout>
#include <cmath>
#include <optional>

#include "FakeStatusHub.h"
#include "FormFont.h"
#include "ManagerFixture.h"
#include "StatusSamples.h"
#include "StatusWindow.h"
#include "XdgPaths.h"

namespace brisko::test {
namespace {

using namespace std::chrono_literals;

// What a cell keeps beside its text: margins of three on each side and the grid line.
constexpr int kCellMargins = 7;

// Sample rows with long texts: agreed line settings, error messages, a host name and several
// programs on one port. COM5 comes first because the test reads its settings from row 0.
StatusDocument FourBridges() {
  BridgeStatus connected =
      LiveBridge("COM5", PublishedPortPath("COM5"), "192.168.100.200", 4001, BridgeState::Connected);
  connected.protocol = BridgeProtocol::Rfc2217;
  connected.since = DecemberSixteenth(9, 50, 1);
  // In both directions the first number is the sum of the next two: 120000 + 3456 = 123456 here.
  connected.toServer = {123456, 120000, 3456, {}};
  connected.toPort = {98765, 98765, 0, {}};
  connected.holders = {{4321, "picocom"}, {4400, "python3"}};
  // The source of the sentence checked at the end of the test: data_bits 7 becomes "7 data bits",
  // flow none "no flow control" and cts false "CTS off".
  connected.remote =
      std::vector<RemoteValue>{{"option", "agreed"}, {"baud", "19200"}, {"data_bits", "7"}, {"parity", "even"},
                               {"stop_bits", "1"},   {"flow", "none"},  {"cts", "false"},   {"dsr", "true"}};
  BridgeStatus refused = LiveBridge("COM12", PublishedPortPath("COM12"), "10.1.1.20", 9761, BridgeState::Refused);
  refused.retryIn = 10000ms;
  refused.lastError = StatusError{"cannot connect to 10.1.1.20:9761: Connection refused", DecemberSixteenth(9, 51, 0)};
  refused.toServer.dropped = {3, 12, 1};
  refused.toPort.dropped = {0, 2, 0};
  BridgeStatus notFound =
      LiveBridge("COM7", PublishedPortPath("COM7"), "device.example.invalid", 2217, BridgeState::HostNotFound);
  notFound.retryIn = 5000ms;
  notFound.lastError = StatusError{"Name or service not known", DecemberSixteenth(9, 52, 0)};
  BridgeStatus waiting = LiveBridge("COM20", PublishedPortPath("COM20"), "127.0.0.1", 40020, BridgeState::Waiting);
  waiting.lastError =
      StatusError{"cannot watch /dev/pts/7 for a program: No space left on device", DecemberSixteenth(9, 53, 0)};
  return {HubSummary{4242, DecemberSixteenth(9, 50, 0)}, {connected, refused, notFound, waiting}};
}

// An end is the offset just past a line's last character, so the character before it tells how the
// line was broken.
struct CellLines {
  std::vector<qsizetype> ends;  // where each line ends in the text
  int height = 0;
};

// `text` laid out as a wrapping cell lays it out, in `width`.
CellLines LayOut(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  // Breaks between words where it can and inside a word only when the word is wider than the line.
  // Such a break is what the test looks for.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  CellLines lines;
  layout.beginLayout();
  // createLine gives an invalid line once the text is used up. Each line needs its width before
  // the next is created, since the width decides where the next one starts.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines.ends.push_back(line.textStart() + line.textLength());
    // Rounded up line by line, so the sum is never less than the real height.
    lines.height += static_cast<int>(std::ceil(line.height()));
  }
  layout.endLayout();
  return lines;
}

class StatusWindowGeometryTest : public ManagerTest {
 protected:
  StatusWindowGeometryTest() {
    // Same ports and order as in FourBridges, stored before a test opens the window.
    StoreBridges({LocalBridge("COM5", 4001, 1), LocalBridge("COM12", 9761, 2), LocalBridge("COM7", 2217, 3),
                  LocalBridge("COM20", 40020, 4)});
    hub_.emplace(StatusSocketPath());
    hub_->Serve(FourBridges());
  }

  // Optional so that it is built in the constructor's body, after the bridges are stored. As a
  // member of the derived class it is destroyed before the staged install in the base.
  std::optional<FakeStatusHub> hub_;
};

TEST_F(StatusWindowGeometryTest, FitsOverTheManagerAtItsFont) {
  // The fixture falls back to the offscreen platform when QT_QPA_PLATFORM is unset, so a run that
  // does not choose the X platform stops here.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X display (Xvfb)";
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(screen.width(), 1024);
  TForm1& manager = OpenWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&manager));
  Find<QAction>("Status1").trigger();
  auto* window = manager.findChild<StatusWindow*>(QStringLiteral("StatusWindow"));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(300);  // the window manager's and Qt's last moves and layouts
  const auto& table = *window->findChild<QTableWidget*>(QStringLiteral("StatusTable"));
  ASSERT_EQ(table.rowCount(), 4);

  // With BRISKO_SHOT_DIR unset the path becomes /status-window.png, in the root folder.
  const QString shot = qEnvironmentVariable("BRISKO_SHOT_DIR") + QStringLiteral("/status-window.png");
  EXPECT_TRUE(window->screen()->grabWindow(window->winId()).save(shot)) << shot.toStdString();

  EXPECT_EQ(table.font().family(), FormFont().family());
  EXPECT_EQ(table.font().pixelSize(), manager.font().pixelSize()) << "the manager's font";
  EXPECT_TRUE(screen.contains(window->frameGeometry())) << "inside the screen";
  const QPoint offset = window->frameGeometry().center() - manager.frameGeometry().center();
  // The sum of both distances: one pixel off each way gives 2 and passes, two and one give 3 and
  // fail. This leaves room for halved odd sizes.
  EXPECT_LE(offset.manhattanLength(), 2) << "centred over the manager";
  EXPECT_FALSE(table.horizontalScrollBar()->isVisible()) << "no horizontal scroll bar";
  const QHeaderView& header = *table.horizontalHeader();
  const auto& delegate = dynamic_cast<const QStyledItemDelegate&>(*table.itemDelegate());
  int columns = 0;
  for (int column = 0; column < table.columnCount(); ++column) {
    const std::string heading = table.horizontalHeaderItem(column)->text().toStdString();
    EXPECT_GE(header.sectionSize(column), header.sectionSizeHint(column)) << "heading cut: " << heading;
    columns += header.sectionSize(column);
    for (int row = 0; row < table.rowCount(); ++row) {
      // The delegate may change a text as it paints it, so its version is measured and not the
      // item's.
      const QString shown = delegate.displayText(table.item(row, column)->text(), QLocale());
      // A column 100 wide leaves 93 for the text.
      const CellLines lines = LayOut(shown, table.font(), header.sectionSize(column) - kCellMargins);
      for (const qsizetype end : lines.ends) {
        // The last line ends at the text's end, which also keeps an empty text from being indexed
        // at -1. Other lines must end in a space: "no parity" broken after "no " passes, broken
        // after "no par" it fails.
        EXPECT_TRUE(end == shown.size() || shown[end - 1].isSpace())
            << heading << " breaks a word in row " << row << ": " << shown.left(end).toStdString();
      }
      EXPECT_LE(lines.height, table.rowHeight(row)) << heading << " cut below in row " << row;
    }
  }
  // Compares the summed widths with the visible area, so columns that run past it fail even if no
  // scroll bar is shown.
  EXPECT_LE(columns, table.viewport()->width());
  EXPECT_EQ(table.item(0, 9)->text().toStdString(),
            "RFC 2217 agreed, 19200 baud, 7 data bits, even parity, 1 stop bit, no flow control, CTS off, DSR on");
}

}  // namespace
}  // namespace brisko::test
