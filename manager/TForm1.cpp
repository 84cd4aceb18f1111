#include "TForm1.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGroupBox>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <optional>

#include "BridgeListView.h"
#include "BridgeStore.h"
#include "FormFont.h"
#include "HubParams.h"
#include "Messages.h"
#include "PortPairCommands.h"
#include "SettingsStore.h"
#include "StartupArguments.h"
#include "TForm2.h"
#include "Unit1.h"
#include "UserError.h"

namespace {

constexpr int kClientWidth = 499;
constexpr int kClientHeight = 239;
constexpr int kHintDisplayTime = 30000;  // ms a hint stays on screen

brisko::TBridgeRec& Slot(int n) { return BridgeSlots[static_cast<std::size_t>(n)]; }

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  return button;
}

QAction* MakeItem(QWidget* menu, const char* name, const char* caption) {
  auto* item = new QAction(QString::fromLatin1(caption), menu);
  item->setObjectName(QString::fromLatin1(name));
  menu->addAction(item);
  return item;
}

// Every box of the flows and of the start has the caption "Error".
void ShowError(const QString& text, brisko::MessageIcon icon) {
  brisko::ShowMessage({QStringLiteral("Error"), text, icon, brisko::MessageButtons::Ok});
}

// A failed change or remove: which port, what the tool's exit code was, and
// what became of the bridge (`outcome`).
void ShowPortToolFailure(const char* doing, const QString& portName, brisko::ExitCode code, const char* outcome) {
  const QString tool = code == brisko::kToolNotStarted
                           ? QStringLiteral("the port driver's tool could not be run or gave no exit code (%1)")
                           : QStringLiteral("the port driver's tool ended with exit code %1");
  ShowError(QStringLiteral("Unable to %1 COM port %2: %3.\n%4")
                .arg(QString::fromLatin1(doing), portName, tool.arg(code), QString::fromLatin1(outcome)),
            brisko::MessageIcon::Error);
}

// The slot of the bridge whose row has `caption`, or nullopt after telling the
// user that the bridge cannot be `doing` ("edited", "deleted").
std::optional<int> SlotOfRow(const QString& caption, const char* doing) {
  const std::optional<int> n = brisko::FindBridgeSlot(BridgeSlots, caption.toStdString());
  if (!n) {
    ShowError(QStringLiteral("The settings of bridge %1 are no longer kept (a newer bridge took its slot), so it "
                             "cannot be %2.\nRestart Brisko Manager to bring the list up to date.")
                  .arg(caption, QString::fromLatin1(doing)),
              brisko::MessageIcon::Error);
  }
  return n;
}

std::vector<std::string> ToStd(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& item : list) out.push_back(item.toStdString());
  return out;
}

}  // namespace

TForm1::TForm1(const QStringList& arguments, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Brisko Manager - Halvern Ltd"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(brisko::FormFont());
  BuildControls();
  BuildMenu();
  ConnectHandlers();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  CentreOnScreen();

  brisko::RunGuarded([this, &arguments] { FormCreate(arguments); });
  Form2 = new TForm2(this);
  RunEnablingRuleWhenIdle();
}

void TForm1::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  // Created in tab order: within each parent, Qt tabs in creation order.
  StartButton = MakeButton(client, "StartButton", "&Start bridges", {8, 208, 89, 25});
  Button2 = MakeButton(client, "Button2", "St&op bridges", {104, 208, 105, 25});
  GroupBox1 = new QGroupBox(QStringLiteral("Network Bridges "), client);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 8, 481, 196);
  BridgeList = new BridgeListView(GroupBox1);
  BridgeList->setObjectName(QStringLiteral("BridgeList"));
  BridgeList->setGeometry(8, 24, 369, 165);
  AddButton = MakeButton(GroupBox1, "AddButton", "&Add", {392, 25, 75, 25});
  EditButton = MakeButton(GroupBox1, "EditButton", "&Edit", {392, 56, 75, 25});
  DeleteButton = MakeButton(GroupBox1, "DeleteButton", "&Delete", {392, 87, 75, 25});

  Action1 = new QAction(QStringLiteral("Action1"), this);
  Action1->setObjectName(QStringLiteral("Action1"));
}

// The enabling rule reaches Bridge1's items by position: keep the order.
void TForm1::BuildMenu() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  setMenuBar(MainMenu1);

  File1 = MainMenu1->addMenu(QStringLiteral("&File"));
  File1->setObjectName(QStringLiteral("File1"));
  Hello1 = MakeItem(File1, "Hello1", "Exit");

  Bridge1 = MainMenu1->addMenu(QStringLiteral("Bridge"));
  Bridge1->setObjectName(QStringLiteral("Bridge1"));
  Add1 = MakeItem(Bridge1, "Add1", "&Add");
  Edit1 = MakeItem(Bridge1, "Edit1", "&Edit");
  Delete1 = MakeItem(Bridge1, "Delete1", "&Delete");
  Edit1->setEnabled(false);
  Delete1->setEnabled(false);

  About1 = MakeItem(MainMenu1, "About1", "A&bout");
}

void TForm1::ConnectHandlers() {
  const auto guarded = [this](void (TForm1::*handler)()) {
    return [this, handler] { brisko::RunGuarded([this, handler] { (this->*handler)(); }); };
  };
  connect(StartButton, &QPushButton::clicked, this, guarded(&TForm1::StartButtonClick));
  connect(Button2, &QPushButton::clicked, this, guarded(&TForm1::Button2Click));
  connect(AddButton, &QPushButton::clicked, this, guarded(&TForm1::AddButtonClick));
  connect(Add1, &QAction::triggered, this, guarded(&TForm1::AddButtonClick));
  connect(EditButton, &QPushButton::clicked, this, guarded(&TForm1::EditButtonClick));
  connect(Edit1, &QAction::triggered, this, guarded(&TForm1::EditButtonClick));
  connect(DeleteButton, &QPushButton::clicked, this, guarded(&TForm1::DeleteButtonClick));
  connect(Delete1, &QAction::triggered, this, guarded(&TForm1::DeleteButtonClick));
  connect(Action1, &QAction::triggered, this, guarded(&TForm1::Action1Execute));
  connect(About1, &QAction::triggered, this, guarded(&TForm1::About1Click));
  connect(Hello1, &QAction::triggered, this, guarded(&TForm1::Hello1Click));
  BridgeList->viewport()->installEventFilter(this);
}

// The rule runs whenever the event loop has handled all waiting input, but
// not while a dialog or message box is open: Qt leaves a modal dialog's
// parent enabled, so the open modal widget is asked for.
void TForm1::RunEnablingRuleWhenIdle() {
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
    if (isVisible() && isEnabled() && QApplication::activeModalWidget() == nullptr) {
      brisko::RunGuarded([this] { Action1Execute(); });
    }
  });
}

void TForm1::CentreOnScreen() {
  adjustSize();
  QRect frame = rect();
  frame.moveCenter(screen()->geometry().center());
  move(frame.topLeft());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == BridgeList->viewport()) {
    if (event->type() == QEvent::MouseButtonRelease) Action1->trigger();
    if (event->type() == QEvent::MouseButtonDblClick) brisko::RunGuarded([this] { BridgeListDblClick(); });
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormCreate(const QStringList& arguments) {
  BridgeList->setToolTipDuration(kHintDisplayTime);
  brisko::ClearBridgeSlots(BridgeSlots);
  LoadConfig();
  if (CheckHub(false)) StartButton->setEnabled(false);
  DebugMode = HasDebugSwitch(ToStd(arguments));
}

void TForm1::LoadConfig() {
  const auto store = brisko::OpenSettingsStore();
  const brisko::LoadOutcome outcome =
      brisko::LoadBridges(*store, BridgeSlots, [this](int n) { BridgeList->AddRow(Slot(n)); });
  unreadSlots_ = outcome.unread;
  if (outcome.error) throw brisko::UserError(*outcome.error);
}

void TForm1::SaveConfig() { brisko::SaveBridges(*brisko::OpenSettingsStore(), BridgeSlots, unreadSlots_); }

void TForm1::Action1Execute() {
  // The button's own flag: the run state, whatever the state of its window.
  const bool stopped = StartButton->isEnabledTo(this);
  const bool oneSelected = BridgeList->SelectedRow() != nullptr;
  const bool canAdd = stopped && BridgeList->topLevelItemCount() < brisko::kMaxBridges;
  AddButton->setEnabled(canAdd);
  Add1->setEnabled(stopped && canAdd);
  EditButton->setEnabled(stopped && oneSelected);
  DeleteButton->setEnabled(stopped && oneSelected);
  Edit1->setEnabled(stopped && oneSelected);
  Delete1->setEnabled(stopped && oneSelected);
}

// The hub parameters are built before any running hub is ended, so that a
// list the builder refuses leaves the running hub alone.
void TForm1::StartButtonClick() {
  if (BridgeList->topLevelItemCount() == 0) {
    ShowError(QStringLiteral("No bridges defined! Please define at least one."), brisko::MessageIcon::Exclamation);
    return;
  }
  const std::string params = brisko::BuildHubParams(BridgeList->Captions(), BridgeSlots);
  CheckHub(true);
  if (DebugMode) brisko::ShowPlainMessage(QString::fromStdString(params));
  if (ExecuteTool(HubCommand(params), false) != 0) {
    ShowError(QStringLiteral("Unable to start bridges! Please check your settings and try again"),
              brisko::MessageIcon::Exclamation);
    return;
  }
  StartButton->setEnabled(false);
  brisko::WriteHubCommand(*brisko::OpenSettingsStore(), params);
}

void TForm1::Button2Click() {
  CheckHub(true);
  StartButton->setEnabled(true);
}

void TForm1::AddButtonClick() {
  brisko::TBridgeRec& edited = Slot(brisko::kScratchSlot);
  edited.EditFlag = 0;
  Form2->CreateFor(this, &edited);
  Form2->exec();
  if (edited.EditFlag == 0) return;

  const std::optional<int> n = brisko::FirstFreeSlot(BridgeSlots, unreadSlots_);
  if (!n) {
    ShowError(QStringLiteral("Unable to add the bridge: every bridge slot is in use or could not be read at "
                             "start-up.\nDelete a bridge, or restart Brisko Manager, and try again."),
              brisko::MessageIcon::Error);
    return;
  }
  const brisko::ExitCode code = ExecuteTool(PortPairToolCommand(brisko::BuildInstallCommand(edited, *n)), true);
  if (!brisko::InstallSucceeded(code)) {
    ShowError(QStringLiteral("Unable to create COM port! The port may be in use.\n"
                             "Please try with another port number."),
              brisko::MessageIcon::Error);
    return;
  }
  edited.Index = static_cast<std::uint8_t>(*n);
  Slot(*n) = edited;
  BridgeList->AddRow(edited);
  SaveConfig();
}

void TForm1::EditButtonClick() {
  QTreeWidgetItem* row = BridgeList->SelectedRow();
  if (row == nullptr) return;
  const QString oldPortName = row->text(0);
  const std::optional<int> n = SlotOfRow(oldPortName, "edited");
  if (!n) return;
  const brisko::PairSettingsBefore before{oldPortName.toStdString(), Slot(*n).Emulate, Slot(*n).TXDelay};

  brisko::TBridgeRec& edited = Slot(brisko::kScratchSlot);
  edited = Slot(*n);
  edited.EditFlag = 1;
  Form2->CreateFor(this, &edited);
  Form2->exec();
  if (edited.EditFlag == 0) return;

  if (brisko::PairMustChange(edited, before)) {
    const brisko::ExitCode code = ExecuteTool(PortPairToolCommand(brisko::BuildChangeCommand(edited)), true);
    if (!brisko::ChangeSucceeded(code)) {
      ShowPortToolFailure("change", oldPortName, code, "The bridge keeps its previous settings.");
      return;
    }
  }
  Slot(*n) = edited;
  BridgeList->SetRow(row, edited);
  SaveConfig();
}

void TForm1::DeleteButtonClick() {
  QTreeWidgetItem* row = BridgeList->SelectedRow();
  if (row == nullptr) return;
  const brisko::MessageAnswer answer =
      brisko::ShowMessage({QStringLiteral("Please confirm"), QStringLiteral("Are you sure you want to delete this bridge?"),
                           brisko::MessageIcon::Question, brisko::MessageButtons::YesNo});
  if (answer == brisko::MessageAnswer::No) return;
  const QString portName = row->text(0);
  const std::optional<int> n = SlotOfRow(portName, "deleted");
  if (!n) return;

  const brisko::ExitCode code = ExecuteTool(PortPairToolCommand(brisko::BuildRemoveCommand(Slot(*n))), true);
  if (!brisko::RemoveSucceeded(code)) {
    ShowPortToolFailure("remove", portName, code, "The bridge stays in the list.");
    return;
  }
  Slot(*n) = brisko::TBridgeRec{};
  delete row;
  SaveConfig();
}

void TForm1::BridgeListDblClick() {
  if (EditButton->isEnabledTo(this)) EditButtonClick();
}

void TForm1::About1Click() { QDesktopServices::openUrl(QUrl(QStringLiteral(BRISKO_ABOUT_URL))); }

void TForm1::Hello1Click() { close(); }
