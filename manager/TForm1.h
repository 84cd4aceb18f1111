#pragma once
// The main window: the bridge list, the start and stop of the hub, and the
// add, edit and delete flows.
//
// The flows themselves are the core's (BridgeFlows.h); the window calls them,
// is their editor (through TForm2) and their questions, shows their outcomes
// in its boxes and shows their rows in its list. The window's run state is
// the flows': the bridges run exactly while StartButton is disabled. While
// they run, the window follows the hub that serves them and shows them
// stopped as soon as it ends, whoever ended it (HubWatch.h). Every
// handler runs inside the standard error box guard, so an error ends the
// handler and the program goes on.
//
// The store may have other writers (another manager, brisko): the flows
// reload it when it changed, and so does the window whenever it is activated.

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string_view>

#include "BridgeEditor.h"
#include "BridgeFlows.h"
#include "FlowMessages.h"
#include "HubWatch.h"
#include "StoreFile.h"

class BridgeListView;
class QAction;
class QGroupBox;
class QMenu;
class QMenuBar;
class QPushButton;
class StatusWindow;
class TForm2;

class TForm1 : public QMainWindow, private brisko::BridgeEditor, private brisko::FlowMessages {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate; `arguments` are the command line
  // without the program name (only the switch "mdebug" counts). The editor
  // dialog follows once the window has first been painted, once for the
  // whole run.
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
  // Opens the live status window (made on first use), or raises it when open.
  void Status1Click();

  void LoadConfig();

  brisko::BridgeFlows& Flows() { return flows_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void ConnectHandlers();
  void QueueBehindEvents();
  void RunEnablingRuleWhenIdle();
  void CentreOnScreen();
  TForm2& Editor();

  // The flows' seams that the window is.
  void Edit(brisko::TBridgeRec& scratch) override;
  bool ConfirmDelete(std::string_view portName) override;
  void ShowHubParams(std::string_view params) override;

  // Shows what a flow came to, then the rows as they are now; `selectPort`
  // is the row to select, else the selection stays on its port.
  void ShowOutcome(const brisko::FlowOutcome& outcome, const std::string& selectPort = {});
  // Reloads the store when another writer changed it, and shows the rows.
  void RefreshFromStore();
  // Shows the flows' run state on StartButton and, while the bridges run,
  // follows the hub that serves them: once it ends, the state is asked
  // again (another hub may serve by then) and shown.
  void FollowHub();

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
  QAction* Status1 = nullptr;  // after the items that the enabling rule reaches by position
  QAction* About1 = nullptr;
  QAction* Action1 = nullptr;
  TForm2* Form2 = nullptr;
  StatusWindow* StatusForm = nullptr;

  brisko::StoreFile store_;
  brisko::BridgeFlows flows_;
  std::unique_ptr<HubWatch> hubWatch_;  // while the bridges run
  // A flow runs: its own dialogs and boxes activate the window again, and
  // must not reload the store under it.
  bool inFlow_ = false;
  // Zero-time single shots, started from event(): the editor made once the
  // first paint is on screen, and the reload after an activation, each run
  // once the event loop is back (one run for several starts).
  QTimer editorDue_;
  QTimer refreshDue_;
};
