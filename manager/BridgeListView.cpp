#include "BridgeListView.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

#include "StatusClient.h"
#include "StatusTable.h"
#include "XdgPaths.h"

namespace {

enum Column { kPortColumn, kServerIpColumn, kServerPortColumn, kNameColumn, kColumnCount };
constexpr int kPortWidth = 50;
constexpr int kServerPortWidth = 70;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// Grid lines between the cells, as a report view draws them.
class GridLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }
};

QString PortHint(const std::string& portName) {
  return QStringLiteral("While the bridges run, serial programs open this port as\n%1")
      .arg(ToQt(brisko::PublishedPortPath(portName)));
}

}  // namespace

BridgeListView::BridgeListView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(kColumnCount);
  setHeaderLabels(
      {QStringLiteral("Port"), QStringLiteral("Server IP"), QStringLiteral("Server Port"), QStringLiteral("Name")});
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);  // shown in the order of BridgeRows, never sorted by the user
  setItemDelegate(new GridLineDelegate(this));
  header()->setSectionsClickable(false);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // The selection stays visible when the list loses the focus.
  QPalette colours = palette();
  for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  }
  setPalette(colours);
  FitColumns();
}

void BridgeListView::ShowRows(const brisko::BridgeRows& rows, const std::string& selectPort) {
  const QTreeWidgetItem* selected = SelectedRow();
  const QString select = selectPort.empty() && selected != nullptr ? selected->text(kPortColumn) : ToQt(selectPort);
  clear();
  QTreeWidgetItem* toSelect = nullptr;
  for (const brisko::BridgeRow& shown : rows.rows()) {
    auto* row = new QTreeWidgetItem(this);
    row->setText(kPortColumn, ToQt(shown.portName));
    row->setText(kServerIpColumn, ToQt(shown.serverIp));
    row->setText(kServerPortColumn, QString::number(shown.serverPort));
    row->setText(kNameColumn, ToQt(shown.name));
    const QString hint = PortHint(shown.portName);
    for (int column = 0; column < kColumnCount; ++column) row->setToolTip(column, hint);
    if (toSelect == nullptr && !select.isEmpty() && row->text(kPortColumn) == select) toSelect = row;
  }
  if (toSelect != nullptr) setCurrentItem(toSelect);
}

QTreeWidgetItem* BridgeListView::SelectedRow() const {
  const QList<QTreeWidgetItem*> rows = selectedItems();
  return rows.size() == 1 ? rows.front() : nullptr;
}

bool BridgeListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) FitColumns();
  if (event->type() == QEvent::ToolTip) {
    ShowRowHint(event);
    return true;
  }
  return QTreeWidget::viewportEvent(event);
}

// "Server IP" and "Name" share what the fixed columns leave of the client
// width; "Server IP" also takes the odd pixel.
void BridgeListView::FitColumns() {
  const int shared = std::max(0, viewport()->width() - kPortWidth - kServerPortWidth);
  setColumnWidth(kPortColumn, kPortWidth);
  setColumnWidth(kServerIpColumn, shared / 2 + shared % 2);
  setColumnWidth(kServerPortColumn, kServerPortWidth);
  setColumnWidth(kNameColumn, shared / 2);
}

// A row's hint stays as long as the widget's hint time says (the default
// item tooltip ignores it). Below where the port is opened, it tells what
// the hub says of the bridge.
void BridgeListView::ShowRowHint(QEvent* event) {
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  const QString hint = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
  if (hint.isEmpty()) {
    QToolTip::hideText();
    return;
  }
  // The hub is asked now, as the hint is about to show, and at no other time: nothing polls it.
  const std::string port = index.siblingAtColumn(kPortColumn).data().toString().toStdString();
  const QString live = ToQt(brisko::BridgeHint(brisko::AskHubStatus(brisko::StatusSocketPath()), port));
  QToolTip::showText(help->globalPos(), hint + QStringLiteral("\n\n") + live, viewport(), visualRect(index),
                     toolTipDuration());
}
