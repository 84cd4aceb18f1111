#pragma once
// The live status window (Bridge > Status): the hub's line and its table of
// bridges, as "brisko status" shows them, asked again about once a second
// while the window is shown. It is not modal, so the main window stays in
// use; while it is hidden nothing is asked and no timer runs.

#include <QWidget>

class QLabel;
class QTableWidget;
class QTimer;

class StatusWindow : public QWidget {
  Q_OBJECT

 public:
  // A window of its own; with `parent` (the main window) it goes with it.
  explicit StatusWindow(QWidget* parent = nullptr);

  // Asks the hub at once and shows what came of it.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QLabel* hubLine_ = nullptr;
  QTableWidget* table_ = nullptr;
  QTimer* refresh_ = nullptr;
};
