#include "StatusWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "StatusClient.h"
#include "StatusTable.h"

namespace {

constexpr int kRefreshPeriodMs = 1000;

QStringList ToQt(const brisko::StatusLine& line) {
  QStringList texts;
  for (const std::string& text : line) texts.push_back(QString::fromStdString(text));
  return texts;
}

}  // namespace

StatusWindow::StatusWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("StatusWindow"));
  setWindowTitle(QStringLiteral("Bridge status"));
  setWindowModality(Qt::NonModal);
  resize(900, 260);

  hubLine_ = new QLabel(this);
  hubLine_->setObjectName(QStringLiteral("HubLine"));
  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("StatusTable"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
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
  const QStringList headings = ToQt(lines.front());
  table_->setColumnCount(static_cast<int>(headings.size()));
  table_->setHorizontalHeaderLabels(headings);
  table_->setRowCount(answered ? static_cast<int>(lines.size()) - 1 : 0);
  for (int row = 0; row < table_->rowCount(); ++row) {
    const QStringList cells = ToQt(lines[static_cast<std::size_t>(row) + 1]);
    for (int column = 0; column < cells.size(); ++column) {
      // Items are reused, so that a refresh keeps the selection and the scroll position.
      QTableWidgetItem* item = table_->item(row, column);
      if (item == nullptr) table_->setItem(row, column, item = new QTableWidgetItem);
      item->setText(cells[column]);
    }
  }
  table_->resizeColumnsToContents();
}

void StatusWindow::showEvent(QShowEvent* event) {
  Refresh();
  refresh_->start();
  QWidget::showEvent(event);
}

void StatusWindow::hideEvent(QHideEvent* event) {
  refresh_->stop();
  QWidget::hideEvent(event);
}
