#pragma once
// The bridge editor: a modal dialog that edits one bridge record in place.
//
// The caller binds it to a record (CreateFor) before every showing, shows it
// modally, and reads the record's EditFlag afterwards: 1 accepted, 0 cancelled.

#include <QDialog>

#include "BridgeRec.h"

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  // Binds the dialog to `bridge` (not owned); `owner` is ignored.
  void CreateFor(QObject* owner, brisko::TBridgeRec* bridge);

 private:
  brisko::TBridgeRec* FBridge = nullptr;
};
