#pragma once
// The main window: the bridge list, the start and stop of the hub, and the
// add, edit and delete flows.
//
// The window holds the only run state of the manager: the bridges run
// exactly while StartButton is disabled. Every handler runs inside the
// standard error box guard, so an error ends the handler and the program
// goes on. The flows reach the port driver first, and only when its tool
// succeeds the slot table, the list and the store.

#include <QMainWindow>
#include <QStringList>

#include "BridgeRec.h"

class BridgeListView;
class QAction;
class QGroupBox;
class QMenu;
class QMenuBar;
class QPushButton;
class TForm2;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate; `arguments` are the command line
  // without the program name (only the switch "mdebug" counts). Then creates
  // the editor dialog, once for the whole run.
  explicit TForm1(const QStringList& arguments, QWidget* parent = nullptr);

  void FormCreate(const QStringList& arguments);
  void StartButtonClick();
  void Button2Click();
  void AddButtonClick();
  void EditButtonClick();
  void DeleteButtonClick();
  void BridgeListDblClick();
  void Action1Execute();
  void About1Click();
  void Hello1Click();

  void LoadConfig();
  void SaveConfig();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void ConnectHandlers();
  void RunEnablingRuleWhenIdle();
  void CentreOnScreen();

  QPushButton* StartButton = nullptr;
  QPushButton* Button2 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  BridgeListView* BridgeList = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* EditButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QMenu* File1 = nullptr;
  QAction* Hello1 = nullptr;
  QMenu* Bridge1 = nullptr;
  QAction* Add1 = nullptr;
  QAction* Edit1 = nullptr;
  QAction* Delete1 = nullptr;
  QAction* About1 = nullptr;
  QAction* Action1 = nullptr;
  TForm2* Form2 = nullptr;

  // Slots that the load could not read: a save leaves their sections alone
  // and the add flow does not hand them out.
  brisko::SlotSet unreadSlots_;
};
