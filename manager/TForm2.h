#pragma once
// The bridge editor: a modal dialog that edits one bridge record in place.
//
// The caller binds it to a record (CreateFor) before every showing, shows it
// modally, and reads the record's EditFlag afterwards: 1 accepted, 0 cancelled.
// On entry EditFlag 0 asks for a new bridge (the controls keep what they last
// held) and 1 for an edit (the controls are filled from the record).
//
// The dialog lives for the whole run and is only hidden between showings, so
// its controls and the control that last had the focus carry over. Its
// controls carry fixed objectNames (BridgeName, PortCombo, ServerPort, Button1
// for OK, Button2 for Cancel, ...) by which tests drive it. Its own result
// (accepted or rejected) is not part of the contract.

#include <QDialog>
#include <QPointer>

#include "BridgeRec.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  // Binds the dialog to `bridge` (not owned; it must outlive the showing) and
  // assigns the delay hints again; `owner` is ignored.
  void CreateFor(QObject* owner, brisko::TBridgeRec* bridge);

  // Every way of closing (OK, Cancel, Esc, the title-bar close) ends here;
  // a closing that OK or Cancel did not finish counts as a cancel.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void SetTabOrder();
  void FormCreate();
  void FormShow();
  void ShowRecord(const brisko::TBridgeRec& bridge);
  void TakeBackRecord(brisko::TBridgeRec& bridge) const;
  void ConnectComboChange();
  void Button1Click();
  void Button2Click();
  void FormCloseQuery();
  void RestoreFocus();
  bool IsTabStop(const QWidget* widget) const;

  brisko::TBridgeRec* FBridge = nullptr;
  bool FClosedByButton = false;
  QPointer<QWidget> FLastFocus;

  QLineEdit* BridgeName = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QComboBox* PortCombo = nullptr;
  QComboBox* BaudCombo = nullptr;
  QLineEdit* RXDelay = nullptr;
  QLineEdit* TXDelay = nullptr;
  QCheckBox* EmuBR = nullptr;
  QLineEdit* ServerIP = nullptr;
  QLineEdit* ServerPort = nullptr;
  QComboBox* ConnectCombo = nullptr;
  QLineEdit* DisDelay = nullptr;
};
