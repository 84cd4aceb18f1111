#pragma once
// A manager under test: the real main window, in this process, over a staged
// install with fake tools, a private store and a message seam that records
// every box instead of showing it.
//
// The fake hub gets a file name of its own for each test process and serves
// a private ports folder, so a test finds and ends only the hubs that it
// started, never another program's.

#include <gtest/gtest.h>

#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BridgeBuilder.h"
#include "BridgeRec.h"
#include "Messages.h"
#include "StagedInstall.h"
#include "TForm1.h"

class QTimer;
class QTreeWidget;
class TForm2;

namespace brisko::test {

// What the tests type into the editor; unset fields are left as they are.
struct EditorInput {
  std::optional<QString> port = std::nullopt;
  std::optional<QString> baud = std::nullopt;
  std::optional<bool> emulate = std::nullopt;
  std::optional<int> connect = std::nullopt;
  std::optional<QString> ip = std::nullopt;
  std::optional<QString> serverPort = std::nullopt;
  std::optional<QString> name = std::nullopt;
  std::optional<QString> disDelay = std::nullopt;
  std::optional<QString> txDelay = std::nullopt;
  std::optional<QString> rxDelay = std::nullopt;
};

class ManagerTest : public ::testing::Test {
 public:
  ManagerTest();
  ~ManagerTest() override;

  // The store, read and written through the same code as the manager's.
  void StoreBridges(const std::vector<TBridgeRec>& bridgesBySlot);  // slot n+1 gets element n
  void StoreBridgesIn(const std::vector<std::pair<int, TBridgeRec>>& bridges);
  TBridgeSlots StoredBridges() const;
  std::string StoredCommand() const;
  void StoreCommand(const std::string& command) const;

  // Creates and shows the main window with `arguments` after the program
  // name, then lets the event loop go idle once.
  TForm1& OpenWindow(const QStringList& arguments = {});
  TForm1& Window() { return *window_; }
  // The open window's slot table.
  TBridgeSlots& Slots() { return window_->Flows().BridgeSlots; }

  // Lets a real event loop run until it has nothing left to do and blocks:
  // the moment at which the enabling rule runs (processEvents alone never
  // blocks, so it never gets there).
  static void LetIdle();

  template <typename Control>
  Control& Find(const char* name) {
    auto* control = window_->findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::logic_error(std::string("no control ") + name);
    return *control;
  }
  QTreeWidget& List();
  std::vector<std::string> Captions();
  std::vector<std::vector<std::string>> Rows();

  void Click(const char* buttonName);
  void ClickRow(const std::string& caption);
  void DoubleClickRow(const std::string& caption);

  // Arms the editor for the next flow: once it is open, runs `whileOpen` (if
  // any), fills in `input` and presses `button` ("Button1" OK, "Button2"
  // Cancel). editorOpened() tells whether it was open.
  void WhenEditorOpens(const EditorInput& input, const char* button = "Button1", std::function<void()> whileOpen = {});
  bool editorOpened() const { return editorOpened_; }

  // The fake tools.
  std::string hubName() const { return hubName_; }
  std::vector<std::vector<std::string>> PortPairCalls() const;
  std::vector<ToolCall> HubCalls() const { return stage_.Calls(hubName_); }
  // A started hub records its run a moment after it was started: waits (at
  // most 5 s) until `count` runs are recorded.
  std::vector<ToolCall> HubCallsOnceThere(std::size_t count) const;
  // Starts a case of a table afresh: no messages, and a fake port-pair tool without recorded runs that behaves as
  // `portPairBehaviour` says (nullptr: the tool is missing).
  void StartCase(const char* portPairBehaviour = "exit 0");
  // The fake hub, doing `behaviour` (see FakeTool): "serve" confirms and serves.
  void StageHub(const std::string& behaviour) const;
  // The real hub in its place.
  void StageRealHub() const;
  // Starts a serving hub as another program would (the launcher, an earlier run).
  void StartHubElsewhere() const;

  // Every box the manager asked for, and the answers to give to questions.
  std::vector<MessageRequest> messages;
  std::deque<MessageAnswer> answers;
  std::function<void(const MessageRequest&)> onMessage;

  StagedInstall stage_;

 private:
  std::string hubName_;
  MessageHandler previousHandler_;
  std::unique_ptr<TForm1> window_;
  std::unique_ptr<QTimer> editorPoll_;
  bool editorOpened_ = false;
};

// A request's fields as one text, for readable failures.
std::string Describe(const MessageRequest& request);

}  // namespace brisko::test
