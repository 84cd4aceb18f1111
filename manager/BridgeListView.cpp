#include "BridgeListView.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

#include "ListOrder.h"
#include "XdgPaths.h"

namespace {

enum Column { kPortColumn, kServerIpColumn, kServerPortColumn, kNameColumn, kColumnCount };
constexpr int kPortWidth = 50;
constexpr int kServerPortWidth = 70;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// A row that sorts by its caption in the list's own order.
class BridgeRow : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;

  bool operator<(const QTreeWidgetItem& other) const override {
    return brisko::CompareAnsi(text(kPortColumn).toStdString(), other.text(kPortColumn).toStdString()) < 0;
  }
};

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
  setHeaderLabels({QStringLiteral("Port"), QStringLiteral("Server IP"), QStringLiteral("Server Port"),
                   QStringLiteral("Name")});
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);  // sorted by SetRow/AddRow, never by the user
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

void BridgeListView::AddRow(const brisko::TBridgeRec& bridge) {
  auto* row = new BridgeRow(this);
  SetRow(row, bridge);
}

void BridgeListView::SetRow(QTreeWidgetItem* row, const brisko::TBridgeRec& bridge) {
  row->setText(kPortColumn, ToQt(bridge.COM.str()));
  row->setText(kServerIpColumn, ToQt(bridge.IP.str()));
  row->setText(kServerPortColumn, QString::number(bridge.Port));
  row->setText(kNameColumn, ToQt(bridge.Name.str()));
  const QString hint = PortHint(bridge.COM.str());
  for (int column = 0; column < kColumnCount; ++column) row->setToolTip(column, hint);
  sortItems(kPortColumn, Qt::AscendingOrder);
}

QTreeWidgetItem* BridgeListView::SelectedRow() const {
  const QList<QTreeWidgetItem*> rows = selectedItems();
  return rows.size() == 1 ? rows.front() : nullptr;
}

std::vector<std::string> BridgeListView::Captions() const {
  std::vector<std::string> captions;
  captions.reserve(static_cast<std::size_t>(topLevelItemCount()));
  for (int i = 0; i < topLevelItemCount(); ++i) captions.push_back(topLevelItem(i)->text(kPortColumn).toStdString());
  return captions;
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
// item tooltip ignores it).
void BridgeListView::ShowRowHint(QEvent* event) {
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  const QString hint = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
  if (hint.isEmpty()) {
    QToolTip::hideText();
    return;
  }
  QToolTip::showText(help->globalPos(), hint, viewport(), visualRect(index), toolTipDuration());
}
