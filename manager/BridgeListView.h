#pragma once
// The main window's list of bridges: a report view with one row per bridge.
//
// Columns: "Port" (the caption, the bridge's COM name), "Server IP", "Server
// Port" and "Name". It shows the rows of BridgeRows in their order (the list
// order, by which the hub numbers its ports). Each row's tooltip shows the
// path under which serial programs open the bridge's port while the hub runs,
// and the bridge's live state, asked of the hub as the tooltip shows.

#include <QTreeWidget>
#include <string>

#include "BridgeRows.h"

class BridgeListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit BridgeListView(QWidget* parent = nullptr);

  // Shows `rows`, in their order, in place of the rows shown so far. The
  // first row whose caption is `selectPort` is selected; with `selectPort`
  // empty, the first row with the caption selected so far, if any.
  void ShowRows(const brisko::BridgeRows& rows, const std::string& selectPort = {});

  // The selected row when exactly one is selected, else nullptr.
  QTreeWidgetItem* SelectedRow() const;

 protected:
  bool viewportEvent(QEvent* event) override;

 private:
  void FitColumns();
  void ShowRowHint(QEvent* event);
};
