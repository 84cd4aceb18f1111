/*
 * Asks the hub for its status, shows the answer as one line of text above a table, and keeps the
 * columns fitted to the window. Refresh fills the table and ends in FitColumns, which measures the
 * cells through NeedsOf and lets brisko::FitColumns share out the width. Showing the window
 * refreshes it, places it the first time and starts the timer; each tick refreshes again until
 * hiding stops it. The widgets and the timer are children of the window, which deletes them.
 */
#include "StatusWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "ColumnFit.h"
#include "FormFont.h"
#include "StatusClient.h"
#include "StatusTable.h"
#include "UnbrokenWordsDelegate.h"

namespace {

constexpr int kRefreshPeriodMs = 1000;
constexpr int kFirstHeight = 260;
// Beside a cell's text margins: the grid line, and two pixels for the
// fractions by which a text's laid-out width exceeds its whole-pixel
// advance (measured with Fusion: one is needed, the other is to spare).
constexpr int kGridAndRounding = 3;
// Kept free at the screen's edges, for the window's frame.
constexpr int kScreenMargin = 24;

QStringList ToQt(const brisko::StatusLine& line) {
  QStringList texts;
  for (const std::string& text : line) texts.push_back(QString::fromStdString(text));
  return texts;
}

// What one column needs: its heading whole, and each cell's longest word
// (blank to blank: a path is one word) or whole text, with the cell margins.
brisko::ColumnNeed NeedOf(const QTableWidget& table, int column) {
  const QFontMetrics metrics(table.font());
  // Qt's item delegate insets text by the focus margin plus one pixel on each side. With a focus
  // margin of 2 this gives 2 * (2 + 1) + 3 = 9.
  const int margins =
      2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1) + kGridAndRounding;
  const int heading = table.horizontalHeader()->sectionSizeHint(column);
  // Both widths start at the heading's, so a table without rows still shows its headings whole.
  brisko::ColumnNeed need{heading, heading};
  for (int row = 0; row < table.rowCount(); ++row) {
    const QTableWidgetItem* item = table.item(row, column);
    if (item == nullptr) continue;
    for (const QString& word : item->text().split(u' ', Qt::SkipEmptyParts))
      need.least = std::max(need.least, metrics.horizontalAdvance(word) + margins);
    need.whole = std::max(need.whole, metrics.horizontalAdvance(item->text()) + margins);
  }
  // brisko::FitColumns clamps between the two widths, which is defined only while `least` does not
  // exceed `whole`.
  need.whole = std::max(need.whole, need.least);
  return need;
}

std::vector<brisko::ColumnNeed> NeedsOf(const QTableWidget& table) {
  std::vector<brisko::ColumnNeed> needs;
  needs.reserve(static_cast<std::size_t>(table.columnCount()));
  for (int column = 0; column < table.columnCount(); ++column) needs.push_back(NeedOf(table, column));
  return needs;
}

}  // namespace

StatusWindow::StatusWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("StatusWindow"));
  setWindowTitle(QStringLiteral("Bridge status"));
  setWindowModality(Qt::NonModal);
  // A window does not take its parent's font: the manager's is set here.
  setFont(brisko::FormFont());

  hubLine_ = new QLabel(this);
  hubLine_->setObjectName(QStringLiteral("HubLine"));
  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("StatusTable"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(true);
  table_->setItemDelegate(new UnbrokenWordsDelegate(table_));
  table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(hubLine_);
  layout->addWidget(table_);

  refresh_ = new QTimer(this);
  refresh_->setObjectName(QStringLiteral("StatusRefresh"));
  refresh_->setInterval(kRefreshPeriodMs);
  connect(refresh_, &QTimer::timeout, this, &StatusWindow::Refresh);
}

void StatusWindow::Refresh() {
  const brisko::StatusAnswer answer = brisko::AskHubStatus(brisko::StatusSocketPath());
  const bool answered = answer.outcome == brisko::StatusOutcome::Answered;
  hubLine_->setText(
      QString::fromStdString(answered ? brisko::HubLine(answer.document.hub) : brisko::NoStatusLine(answer)));
  // Without an answer the table keeps its headings and has no lines.
  const std::vector<brisko::StatusLine> lines = brisko::StatusTable(answer.document);
  // The first line holds the headings, so StatusTable must return at least that one. Row r shows
  // line r + 1: four lines make three rows.
  const QStringList headings = ToQt(lines.front());
  table_->setColumnCount(static_cast<int>(headings.size()));
  table_->setHorizontalHeaderLabels(headings);
  table_->setRowCount(answered ? static_cast<int>(lines.size()) - 1 : 0);
  for (int row = 0; row < table_->rowCount(); ++row) {
    const QStringList cells = ToQt(lines[static_cast<std::size_t>(row) + 1]);
    for (int column = 0; column < cells.size(); ++column) {
      // Items are reused, so that a refresh keeps the selection and the scroll position.
      QTableWidgetItem* item = table_->item(row, column);
      // The table owns the item from here on. The assignment inside the call leaves `item` set for
      // the setText below.
      if (item == nullptr) table_->setItem(row, column, item = new QTableWidgetItem);
      item->setText(cells[column]);
    }
  }
  FitColumns();
}

// Widths come before row heights, because the width decides where a text wraps and so how tall its
// row is. With no columns yet, as before the first Refresh, no width is set.
void StatusWindow::FitColumns() {
  const std::vector<int> widths = brisko::FitColumns(NeedsOf(*table_), table_->viewport()->width());
  for (std::size_t column = 0; column < widths.size(); ++column)
    table_->setColumnWidth(static_cast<int>(column), widths[column]);
  table_->resizeRowsToContents();
}

void StatusWindow::PlaceOverParent() {
  const QScreen* shown = parentWidget() != nullptr ? parentWidget()->screen() : screen();
  const QRect room = shown->availableGeometry().adjusted(kScreenMargin, kScreenMargin, -kScreenMargin, -kScreenMargin);
  const std::vector<brisko::ColumnNeed> needs = NeedsOf(*table_);
  const int columns = std::accumulate(needs.begin(), needs.end(), 0,
                                      [](int sum, const brisko::ColumnNeed& need) { return sum + need.whole; });
  const QMargins margins = layout()->contentsMargins();
  // The vertical scroll bar's width is counted even while the bar is hidden, so that its
  // appearance does not force the columns to wrap.
  const int chrome =
      margins.left() + margins.right() + 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width();
  resize(std::min(columns + chrome, room.width()), std::min(kFirstHeight, room.height()));
  // Applies the new size to the children at once; otherwise FitColumns would measure the table's
  // old viewport.
  layout()->activate();
  FitColumns();
  // Read only after FitColumns, when the rows have their wrapped heights.
  const int rows = table_->horizontalHeader()->height() + table_->verticalHeader()->length() + 2 * table_->frameWidth();
  const int height = margins.top() + margins.bottom() + layout()->spacing() + hubLine_->sizeHint().height() + rows;
  resize(width(), std::clamp(height, kFirstHeight, room.height()));
  QRect frame(QPoint(), size());
  frame.moveCenter(parentWidget() != nullptr ? parentWidget()->window()->frameGeometry().center() : room.center());
  // Keeps the window inside the room: with room from 24 to 1895 and a width of 600, the left edge
  // stays within 24 to 1295. The inner max keeps the upper bound from falling below the lower one
  // when the window is as large as the room.
  move(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())),
       std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
}

void StatusWindow::showEvent(QShowEvent* event) {
  Refresh();
  // Comes after Refresh, since the size is worked out from the table's contents. Later showings
  // skip it and keep the size and place the user gave the window.
  if (!placed_) {
    placed_ = true;
    PlaceOverParent();
  }
  refresh_->start();
  QWidget::showEvent(event);
}

void StatusWindow::hideEvent(QHideEvent* event) {
  refresh_->stop();
  QWidget::hideEvent(event);
}

void StatusWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitColumns();
}
