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
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "BridgeListView.h"
#include "FormFont.h"
#include "Messages.h"
#include "SettingsStore.h"
#include "StartupArguments.h"
#include "StatusWindow.h"
#include "TForm2.h"
#include "Unit1.h"
#include "UserError.h"

namespace {

constexpr int kClientWidth = 499;
constexpr int kClientHeight = 239;
constexpr int kHintDisplayTime = 30000;  // ms a hint stays on screen
// A hub found running may end before its handle is opened; the check is
// made again, a few times at most, as another hub may take its place.
constexpr int kFollowTries = 3;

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

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::vector<std::string> ToStd(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& item : list) out.push_back(item.toStdString());
  return out;
}

}  // namespace

TForm1::TForm1(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent),
      store_(brisko::SettingsStorePath, brisko::OpenSettingsStore),
      flows_({*this, ManagerTools(), ManagerTools(), store_, *this}) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Brisko Manager - Halvern Ltd"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(brisko::FormFont());
  BuildControls();
  BuildMenu();
  ConnectHandlers();
  QueueBehindEvents();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  CentreOnScreen();

  brisko::RunGuarded([this, &arguments] { FormCreate(arguments); });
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
  Status1 = MakeItem(Bridge1, "Status1", "&Status");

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
  connect(Status1, &QAction::triggered, this, guarded(&TForm1::Status1Click));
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

// Made once for the whole run, right after the window's first paint rather
// than before it; a flow that comes first makes it at once.
TForm2& TForm1::Editor() {
  if (Form2 == nullptr) Form2 = new TForm2(this);
  return *Form2;
}

void TForm1::QueueBehindEvents() {
  for (QTimer* timer : {&editorDue_, &refreshDue_}) {
    timer->setSingleShot(true);
    timer->setInterval(0);
  }
  connect(&editorDue_, &QTimer::timeout, this, [this] { Editor(); });
  connect(&refreshDue_, &QTimer::timeout, this, [this] {
    if (!inFlow_ && QApplication::activeModalWidget() == nullptr) brisko::RunGuarded([this] { RefreshFromStore(); });
  });
}

bool TForm1::event(QEvent* event) {
  // Queued behind the paint, which is on screen once the event loop is back.
  if (event->type() == QEvent::Paint && Form2 == nullptr) {
    editorDue_.start();
  }
  // Queued: the activation may come in the middle of closing a dialog.
  if (event->type() == QEvent::WindowActivate && !inFlow_) refreshDue_.start();
  return QMainWindow::event(event);
}

void TForm1::FormCreate(const QStringList& arguments) {
  BridgeList->setToolTipDuration(kHintDisplayTime);
  // A change that another program left half done is finished first, so
  // that the list shows what the pairs hold.
  if (const brisko::FlowOutcome mended = flows_.MendUnfinishedChange(); mended.status != brisko::FlowStatus::Done) {
    ShowOutcome(mended);
  }
  LoadConfig();
  flows_.CheckRunning();
  FollowHub();
  flows_.DebugMode = HasDebugSwitch(ToStd(arguments));
}

// Clears the slots and the list first, so that an error leaves what was
// loaded before it.
void TForm1::LoadConfig() {
  const brisko::FlowOutcome outcome = flows_.LoadConfig();
  BridgeList->ShowRows(flows_.Rows());
  if (outcome.status != brisko::FlowStatus::Done) throw brisko::UserError(outcome.text);
}

void TForm1::RefreshFromStore() {
  bool reloaded = false;
  const brisko::FlowOutcome outcome = flows_.ReloadIfChanged(reloaded);
  if (reloaded) ShowOutcome(outcome);
}

// The rows first: a refusal may say that the list now shows what is stored.
// The reason behind a failure follows the program's own text on lines of
// its own, so the text stays as the user knows it.
void TForm1::ShowOutcome(const brisko::FlowOutcome& outcome, const std::string& selectPort) {
  BridgeList->ShowRows(flows_.Rows(), selectPort);
  const QString text = ToQt(outcome.reason.empty() ? outcome.text : outcome.text + "\n" + outcome.reason);
  switch (outcome.box) {
    case brisko::OutcomeBox::None:
      break;
    case brisko::OutcomeBox::Exclamation:
    case brisko::OutcomeBox::Error:
      brisko::ShowMessage(
          {QString::fromLatin1(brisko::FlowOutcome::kCaption), text,
           outcome.box == brisko::OutcomeBox::Error ? brisko::MessageIcon::Error : brisko::MessageIcon::Exclamation,
           brisko::MessageButtons::Ok});
      break;
    case brisko::OutcomeBox::StandardError:
      brisko::ShowErrorBox(text);
      break;
  }
}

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

void TForm1::StartButtonClick() {
  const QScopedValueRollback inFlow(inFlow_, true);
  const brisko::FlowOutcome outcome = flows_.Start();
  // A hub that could not be started leaves the window stopped; one whose
  // command could not be stored runs all the same.
  FollowHub();
  ShowOutcome(outcome);
}

void TForm1::Button2Click() {
  const QScopedValueRollback inFlow(inFlow_, true);
  const brisko::FlowOutcome outcome = flows_.Stop();
  // A hub that could not be ended still serves: Start stays disabled.
  FollowHub();
  ShowOutcome(outcome);
}

void TForm1::FollowHub() {
  hubWatch_.reset();
  for (int tries = 0; flows_.Running() && !hubWatch_ && tries < kFollowTries; ++tries) {
    if (auto hub = brisko::InstalledTools::OpenRunningHub()) {
      hubWatch_ = std::make_unique<HubWatch>(std::move(*hub), [this] {
        brisko::RunGuarded([this] {
          flows_.CheckRunning();
          FollowHub();
        });
      });
    } else {
      flows_.CheckRunning();
    }
  }
  StartButton->setEnabled(!flows_.Running());
}

void TForm1::AddButtonClick() {
  const QScopedValueRollback inFlow(inFlow_, true);
  ShowOutcome(flows_.Add());
}

void TForm1::EditButtonClick() {
  const QTreeWidgetItem* row = BridgeList->SelectedRow();
  if (row == nullptr) return;
  const QScopedValueRollback inFlow(inFlow_, true);
  const brisko::FlowOutcome outcome = flows_.Edit(row->text(0).toStdString());
  ShowOutcome(outcome, outcome.port);
}

void TForm1::DeleteButtonClick() {
  const QTreeWidgetItem* row = BridgeList->SelectedRow();
  if (row == nullptr) return;
  const QScopedValueRollback inFlow(inFlow_, true);
  ShowOutcome(flows_.Delete(row->text(0).toStdString()));
}

void TForm1::Edit(brisko::TBridgeRec& scratch) {
  TForm2& editor = Editor();
  editor.CreateFor(this, &scratch);
  editor.exec();
}

bool TForm1::ConfirmDelete(std::string_view /*portName*/) {
  return brisko::ShowMessage({ToQt(brisko::kDeleteCaption), ToQt(brisko::kDeleteQuestion),
                              brisko::MessageIcon::Question, brisko::MessageButtons::YesNo}) !=
         brisko::MessageAnswer::No;
}

void TForm1::ShowHubParams(std::string_view params) { brisko::ShowPlainMessage(ToQt(params)); }

void TForm1::BridgeListDblClick() {
  if (EditButton->isEnabledTo(this)) EditButtonClick();
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a slot of the window, by its own name
void TForm1::About1Click() { QDesktopServices::openUrl(QUrl(QStringLiteral(BRISKO_ABOUT_URL))); }

void TForm1::Hello1Click() { close(); }

void TForm1::Status1Click() {
  if (StatusForm == nullptr) StatusForm = new StatusWindow(this);
  StatusForm->show();
  StatusForm->raise();
  StatusForm->activateWindow();
}
