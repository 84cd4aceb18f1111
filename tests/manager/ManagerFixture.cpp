/*
 * Runs the manager's real main window inside the test process. The constructor sets up the staged
 * environment, makes the application, names the tools and installs a message handler that records
 * each box and answers questions from a queue. A test then fills the store, opens the window and
 * drives it with simulated mouse clicks. A click that opens the modal editor does not return until
 * the editor closes, so WhenEditorOpens has to arm its timer before that click. The fake tools
 * record their runs, which PortPairCalls and HubCalls read back. The destructor takes it all down
 * in reverse.
 */
#include "ManagerFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "BridgeStore.h"
#include "DriverTools.h"
#include "SettingsStore.h"
#include "TForm2.h"
#include "Unit1.h"

namespace brisko::test {

namespace {

constexpr int kEditorPolls = 300;  // 10 ms apart: the editor opens within 3 s

// A set but empty text clears the field, which is not the same as an unset one.
void SetText(TForm2& editor, const char* name, const std::optional<QString>& text) {
  if (text) editor.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(*text);
}

void Pick(TForm2& editor, const char* name, const std::optional<QString>& item) {
  if (!item) return;
  auto* list = editor.findChild<QComboBox*>(QString::fromLatin1(name));
  const int index = list->findText(*item);
  // findText gives -1 for a text that is not in the list, and choosing index -1 would just empty
  // the selection. The exception names the item and the combo box instead.
  if (index < 0) throw std::logic_error("no item " + item->toStdString() + " in " + name);
  list->setCurrentIndex(index);
}

void Fill(TForm2& editor, const EditorInput& input) {
  Pick(editor, "PortCombo", input.port);
  Pick(editor, "BaudCombo", input.baud);
  if (input.emulate) editor.findChild<QCheckBox*>(QStringLiteral("EmuBR"))->setChecked(*input.emulate);
  // Chosen by position, counted from 0, not by text as the port and the baud are.
  if (input.connect) editor.findChild<QComboBox*>(QStringLiteral("ConnectCombo"))->setCurrentIndex(*input.connect);
  SetText(editor, "ServerIP", input.ip);
  SetText(editor, "ServerPort", input.serverPort);
  SetText(editor, "BridgeName", input.name);
  SetText(editor, "DisDelay", input.disDelay);
  SetText(editor, "TXDelay", input.txDelay);
  SetText(editor, "RXDelay", input.rxDelay);
}

// One widget application for the whole test run, made by the first window
// test (gtest's own main runs the tests). Without a platform set, the run
// must not need a display.
void EnsureApplication() {
  // Qt allows one application object per process, so one that a main function has already made is
  // kept.
  if (QApplication::instance() != nullptr) return;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps a reference to argc and the argv pointer, so these must live as long as it
  // does; locals would dangle once this function returns.
  static int argc = 1;
  static char name[] = "brisko_manager_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit Qt's own statics may already be gone.
  static auto* application = new QApplication(argc, argv);
  Q_UNUSED(application);
}

}  // namespace

std::string Describe(const MessageRequest& request) {
  return "[" + request.caption.toStdString() + "] " + request.text.toStdString() + " (icon " +
         std::to_string(static_cast<int>(request.icon)) + ")";
}

// Process 1234 gets the hub name brisko-hub-test-1234. SetToolLocation passes that name on, so the
// hubs started and ended are those staged under it.
ManagerTest::ManagerTest() : hubName_("brisko-hub-test-" + std::to_string(getpid())) {
  stage_.ApplyEnvironment();
  EnsureApplication();
  stage_.StageFakeTool(kPortPairToolName);
  SetToolLocation({stage_.appDir().string(), hubName_});
  SetApplicationTitle(QStringLiteral("Brisko Manager"));
  previousHandler_ = SetMessageHandler([this](const MessageRequest& request) {
    // Recorded before the hook runs, so onMessage finds its own request at the end of `messages`.
    messages.push_back(request);
    if (onMessage) onMessage(request);
    // A box without a question takes nothing from `answers`, so tests queue answers for the yes/no
    // boxes alone, in the order they appear.
    if (request.buttons != MessageButtons::YesNo) return MessageAnswer::Ok;
    if (answers.empty()) {
      // Marks the test as failed without stopping it; the flow under test still needs an answer to
      // go on.
      ADD_FAILURE() << "unexpected question " << Describe(request);
      return MessageAnswer::No;
    }
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  });
}

// Ends every hub that serves the test's ports folder before the staged
// folder goes, and reaps those that are this process's children (in a
// private PID namespace every detached hub is).
ManagerTest::~ManagerTest() {
  // The timer's callback uses this fixture, so it goes first, before the window it might act on.
  editorPoll_.reset();
  window_.reset();
  // The work is in the condition: each call of End may end one hub, and the first answer other
  // than Ended stops the loop. Ten rounds at most keep a hub that comes back from holding up the
  // run.
  for (int ended = 0; ended < 10 && ManagerTools().End() == brisko::HubEnding::Ended; ++ended) {
  }
  // WNOHANG makes waitpid give 0 while children still run and -1 when there are none; both end the
  // loop, so it cannot hang.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  // The installed handler captures this fixture and must not outlive it.
  SetMessageHandler(previousHandler_);
  SetToolLocation({});
}

void ManagerTest::StoreBridges(const std::vector<TBridgeRec>& bridgesBySlot) {
  std::vector<std::pair<int, TBridgeRec>> bridges;
  for (std::size_t i = 0; i < bridgesBySlot.size(); ++i)
    bridges.emplace_back(static_cast<int>(i) + 1, bridgesBySlot[i]);
  StoreBridgesIn(bridges);
}

// The table starts empty, so slots not listed are saved empty and a slot listed twice keeps its
// last bridge. Slot numbers index the table directly and must lie within it.
void ManagerTest::StoreBridgesIn(const std::vector<std::pair<int, TBridgeRec>>& bridges) {
  TBridgeSlots table{};
  for (const auto& [slot, bridge] : bridges) table[static_cast<std::size_t>(slot)] = bridge;
  SaveBridges(*OpenSettingsStore(), table, {});
}

// Reads the store anew on each call, so it shows what has been saved, not the open window's slot
// table.
TBridgeSlots ManagerTest::StoredBridges() const {
  TBridgeSlots table{};
  const LoadOutcome outcome = LoadBridges(*OpenSettingsStore(), table, [](int) {});
  if (outcome.error) ADD_FAILURE() << "store unreadable: " << *outcome.error;
  return table;
}

std::string ManagerTest::StoredCommand() const { return ReadHubCommand(*OpenSettingsStore()); }

void ManagerTest::StoreCommand(const std::string& command) const { WriteHubCommand(*OpenSettingsStore(), command); }

// A second call builds the new window before it destroys the earlier one; references to the
// earlier one end there.
TForm1& ManagerTest::OpenWindow(const QStringList& arguments) {
  window_ = std::make_unique<TForm1>(arguments);
  window_->show();
  LetIdle();
  return *window_;
}

void ManagerTest::LetIdle() {
  QEventLoop loop;
  // Once no work is left, the loop blocks until this timer fires, which gives the idle moment and
  // also ends the wait.
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
}

QTreeWidget& ManagerTest::List() { return Find<QTreeWidget>("BridgeList"); }

std::vector<std::string> ManagerTest::Captions() {
  std::vector<std::string> captions;
  for (const auto& row : Rows()) captions.push_back(row.front());
  return captions;
}

std::vector<std::vector<std::string>> ManagerTest::Rows() {
  std::vector<std::vector<std::string>> rows;
  QTreeWidget& list = List();
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    std::vector<std::string> row;
    for (int column = 0; column < list.columnCount(); ++column) {
      row.push_back(list.topLevelItem(i)->text(column).toStdString());
    }
    rows.push_back(row);
  }
  return rows;
}

void ManagerTest::Click(const char* buttonName) { QTest::mouseClick(&Find<QPushButton>(buttonName), Qt::LeftButton); }

void ManagerTest::ClickRow(const std::string& caption) {
  QTreeWidget& list = List();
  const auto found = list.findItems(QString::fromStdString(caption), Qt::MatchExactly);
  // findItems searches the first column of the top-level rows. Two equal captions are refused like
  // a missing one, since the click could land on the wrong row.
  if (found.size() != 1) throw std::logic_error("no single row " + caption);
  // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
  // list itself.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found.front()).center());
}

void ManagerTest::DoubleClickRow(const std::string& caption) {
  QTreeWidget& list = List();
  const auto found = list.findItems(QString::fromStdString(caption), Qt::MatchExactly);
  if (found.size() != 1) throw std::logic_error("no single row " + caption);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found.front()).center());
}

void ManagerTest::WhenEditorOpens(const EditorInput& input, const char* button, std::function<void()> whileOpen) {
  editorOpened_ = false;
  editorPoll_ = std::make_unique<QTimer>();
  editorPoll_->setInterval(10);
  // The modal editor's own event loop delivers these ticks, so they reach it while the opening
  // click is still waiting. `button` is captured as a bare pointer and must stay valid until then,
  // as a literal does.
  QObject::connect(editorPoll_.get(), &QTimer::timeout, [this, input, button, whileOpen, polls = 0]() mutable {
    auto* editor = qobject_cast<TForm2*>(QApplication::activeModalWidget());
    if (editor == nullptr) {
      // After 300 ticks the timer gives up, and editorOpened_ stays false for the test to see.
      if (++polls == kEditorPolls) editorPoll_->stop();
      return;
    }
    // Stopped before anything else, because `whileOpen` may run an event loop, and a further tick
    // there would fill in and press a second time.
    editorPoll_->stop();
    editorOpened_ = true;
    if (whileOpen) whileOpen();
    Fill(*editor, input);
    QTest::mouseClick(editor->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
  });
  editorPoll_->start();
}

std::vector<std::vector<std::string>> ManagerTest::PortPairCalls() const {
  std::vector<std::vector<std::string>> calls;
  for (const ToolCall& call : stage_.Calls(kPortPairToolName)) {
    EXPECT_EQ(call.cwd, stage_.driverDir().string()) << "the tool runs in the driver folder";
    calls.push_back(call.args);
  }
  return calls;
}

void ManagerTest::StartCase(const char* portPairBehaviour) {
  messages.clear();
  const std::filesystem::path tool = stage_.driverDir() / kPortPairToolName;
  std::filesystem::remove(tool.string() + ".calls");
  if (portPairBehaviour == nullptr) {
    std::filesystem::remove(tool);
    return;
  }
  // Staged again because an earlier case may have removed the tool.
  stage_.StageFakeTool(kPortPairToolName);
  stage_.SetBehaviour(kPortPairToolName, portPairBehaviour);
}

void ManagerTest::StageHub(const std::string& behaviour) const {
  stage_.StageFakeTool(hubName_);
  stage_.SetBehaviour(hubName_, behaviour);
}

void ManagerTest::StageRealHub() const { stage_.StageDriverTool(kHubToolName, hubName_); }

std::vector<ToolCall> ManagerTest::HubCallsOnceThere(std::size_t count) const {
  std::vector<ToolCall> calls = HubCalls();
  // 500 rounds of 10 ms make the 5 s. On timeout the shorter list is returned, so callers check
  // its size.
  for (int wait = 0; wait < 500 && calls.size() < count; ++wait) {
    usleep(10'000);
    calls = HubCalls();
  }
  return calls;
}

void ManagerTest::StartHubElsewhere() const {
  StageHub("serve");
  // Counted first so that earlier runs do not pass for this one: with 2 recorded, the wait is for
  // 3.
  const std::size_t before = HubCalls().size();
  ASSERT_TRUE(ManagerTools().Start(" --started-elsewhere", false).started);
  ASSERT_EQ(HubCallsOnceThere(before + 1).size(), before + 1);
  ASSERT_TRUE(ManagerTools().Running());
}

}  // namespace brisko::test
