#include "TForm2.h"

// Placeholder until the editor lands: every showing ends as cancelled.
TForm2::TForm2(QWidget* parent) : QDialog(parent) {}

void TForm2::CreateFor(QObject* /*owner*/, brisko::TBridgeRec* bridge) {
  FBridge = bridge;
  FBridge->EditFlag = 0;
}
