#pragma once
// The main window's list of bridges: a report view with one row per bridge.
//
// Columns: "Port" (the caption, the bridge's COM name), "Server IP", "Server
// Port" and "Name". Rows stay sorted by caption in the list order of
// ListOrder.h after every change, because the hub numbers its ports by row
// position. Each row's tooltip shows the path under which serial programs
// open the bridge's port while the hub runs.

#include <QTreeWidget>
#include <string>
#include <vector>

#include "BridgeRec.h"

class BridgeListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit BridgeListView(QWidget* parent = nullptr);

  // Appends a row showing `bridge` and sorts it into place.
  void AddRow(const brisko::TBridgeRec& bridge);

  // Rewrites `row` (one of this list's) from `bridge` and sorts the list again.
  void SetRow(QTreeWidgetItem* row, const brisko::TBridgeRec& bridge);

  // The selected row when exactly one is selected, else nullptr.
  QTreeWidgetItem* SelectedRow() const;

  // The captions in display order.
  std::vector<std::string> Captions() const;

 protected:
  bool viewportEvent(QEvent* event) override;

 private:
  void FitColumns();
  void ShowRowHint(QEvent* event);
};
