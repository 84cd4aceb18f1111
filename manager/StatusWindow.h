#pragma once
// The live status window (Bridge > Status): the hub's line and its table of
// bridges, as "brisko status" shows them, asked again about once a second
// while the window is shown. It is not modal, so the main window stays in
// use; while it is hidden nothing is asked and no timer runs.
//
// It uses the manager's font, and opens centred over the main window, as
// wide as its columns need, within the screen. Its columns always fit the
// window's width (ColumnFit.h): long texts wrap at blanks only
// (UnbrokenWordsDelegate.h), every heading and every word (a path is one)
// stays whole, and no horizontal scroll bar shows while the headings fit.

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
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The columns fitted to the table's width, and the rows to their wrapped texts.
  void FitColumns();
  // The first time it is shown: its size, and its place over the main window.
  void PlaceOverParent();

  QLabel* hubLine_ = nullptr;
  QTableWidget* table_ = nullptr;
  QTimer* refresh_ = nullptr;
  bool placed_ = false;
};
