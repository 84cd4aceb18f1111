// brisko and the manager on one store: the real main window in this process
// (offscreen), brisko as its own process from the same staged install. What
// either stores, the other shows; the same bridges give the same stored
// sections and command; and changes made by brisko while the manager is
// open survive the manager's next change.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "DriverTools.h"
#include "ManagerFixture.h"
#include "ProgramRun.h"
#include "SettingsStore.h"
#include "WorkedExample.h"

namespace brisko::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Args = std::vector<std::string>;

const std::string kHub(kHubToolName);

// The bridges of the worked example as they are typed into the editor.
const EditorInput kCom5Typed = {.port = "COM5",
                                .baud = "19200",
                                .emulate = true,
                                .connect = 0,
                                .ip = "10.1.1.20",
                                .serverPort = "9761",
                                .name = "",
                                .disDelay = "500",
                                .txDelay = "10",
                                .rxDelay = "20"};
// kAddCom3 names neither a baud rate nor delays, so both programs store the same text only while
// brisko's defaults equal what is typed here: 9600, 500, 10 and 10. The connect mode is a number
// in the editor and a word for brisko: 4 goes with "always", and 0 in the bridge above with "dsr".
const EditorInput kCom3Typed = {.port = "COM3",
                                .baud = "9600",
                                .emulate = true,
                                .connect = 4,
                                .ip = "10.1.1.21",
                                .serverPort = "9761",
                                .name = "",
                                .disDelay = "500",
                                .txDelay = "10",
                                .rxDelay = "10"};

// brisko runs with the stage's environment and root directory, which is what makes it open the
// store that the window in this process uses.
class SameStoreTest : public ManagerTest {
 protected:
  SameStoreTest() : brisko_(stage_.StageProgram("brisko")) {}

  // Runs brisko to its end before returning, so what it stored is there for the next line of the
  // test. args must name at least the subcommand, since front() goes into the failure message. A
  // failed run is recorded but does not stop the test.
  void Brisko(const Args& args) const {
    const ProgramRun run = RunProgram(brisko_, args, WindowlessEnvironment(stage_.Environment()), stage_.root());
    EXPECT_EQ(run.exitCode, 0) << "brisko " << args.front() << ": " << run.err;
  }

  nlohmann::json ListedByBrisko() const {
    const ProgramRun run =
        RunProgram(brisko_, {"list", "--json"}, WindowlessEnvironment(stage_.Environment()), stage_.root());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // parse throws on anything that is not JSON, so a run that printed nothing ends the test here,
    // after a bad exit code has been reported above.
    return nlohmann::json::parse(run.out);
  }

  // The input is set up before the click because the click is what opens the editor. The ASSERT
  // leaves only this helper: the calling test goes on with its next line.
  void AddInTheWindow(const EditorInput& input) {
    WhenEditorOpens(input);
    Click("AddButton");
    ASSERT_TRUE(editorOpened());
    LetIdle();
  }

  fs::path brisko_;
};

TEST_F(SameStoreTest, TheSameBridgesAreStoredAlikeByEither) {
  StageHub("serve");
  stage_.StageFakeTool(kHub);
  stage_.SetBehaviour(kHub, "serve");

  OpenWindow();
  AddInTheWindow(kCom5Typed);
  AddInTheWindow(kCom3Typed);
  Click("StartButton");
  ASSERT_THAT(messages, IsEmpty());
  ASSERT_EQ(StoredCommand(), kWorkedExampleCommand);
  const std::string storedByManager = FileText(SettingsStorePath());
  Click("Button2");

  // Without this the second half would start with COM5 and COM3 stored already. Now brisko fills
  // an absent store in the same order, which puts COM5 into slot 1 and COM3 into slot 2 again.
  fs::remove(SettingsStorePath());
  Brisko(kAddCom5);
  Brisko(kAddCom3);
  Brisko({"start"});
  EXPECT_EQ(StoredCommand(), kWorkedExampleCommand);
  // The files are compared as text, so the order of sections and keys counts as well as their
  // values.
  EXPECT_EQ(FileText(SettingsStorePath()), storedByManager) << "the stored sections or command differ";
}

TEST_F(SameStoreTest, EachShowsWhatTheOtherAdded) {
  Brisko({"add", "COM5", "--server", "127.0.0.1", "--port", "40005", "--name", "Scale", "--rx-delay", "30"});
  OpenWindow();
  EXPECT_THAT(Rows(), ElementsAre(ElementsAre("COM5", "127.0.0.1", "40005", "Scale")));
  EXPECT_EQ(Slots()[1], StoredBridges()[1]);
  // The receive delay is not among the four columns of a row, so it is checked in the window's
  // slot table.
  EXPECT_EQ(Slots()[1].RXDelay, 30);

  AddInTheWindow({.port = "COM7",
                  .baud = "115200",
                  .emulate = false,
                  .connect = 2,
                  .ip = "localhost",
                  .serverPort = "40007",
                  .name = "Meter",
                  .disDelay = "250",
                  .txDelay = "20",
                  .rxDelay = "5"});
  const nlohmann::json listed = ListedByBrisko();
  ASSERT_EQ(listed.size(), 2U);
  // The JSON array counts from 0 and the pairs from 1: the second bridge is listed[1] and has pair
  // 2. The connect mode typed as 2 is listed as "dcd".
  const nlohmann::json& com7 = listed[1];
  EXPECT_EQ(com7["port"], "COM7");
  EXPECT_EQ(com7["serverIp"], "localhost");
  EXPECT_EQ(com7["serverPort"], 40007);
  EXPECT_EQ(com7["name"], "Meter");
  EXPECT_EQ(com7["pair"], 2);
  EXPECT_EQ(com7["baud"], 115200);
  EXPECT_EQ(com7["connect"], "dcd");
  EXPECT_EQ(com7["disconnectDelay"], 250);
  EXPECT_EQ(com7["txDelay"], 20);
  EXPECT_EQ(com7["rxDelay"], 5);
  EXPECT_EQ(com7["emulate"], false);
}

TEST_F(SameStoreTest, BriskosChangeSurvivesTheManagersNextChange) {
  const struct {
    const char* about;
    bool activated;  // the window is activated between the two changes
  } cases[] = {{"the window is activated in between", true}, {"the manager's edit comes straight after", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    StartCase();
    // The bridges of the round before would otherwise still be stored. Without a file, remove just
    // returns false.
    fs::remove(SettingsStorePath());
    StoreBridges({LocalBridge("COM3", 40003, 1)});
    OpenWindow();
    Brisko({"add", "COM5", "--server", "127.0.0.1", "--port", "40005"});
    if (c.activated) {
      QEvent activate(QEvent::WindowActivate);
      QCoreApplication::sendEvent(&Window(), &activate);
      LetIdle();
      EXPECT_THAT(Captions(), ElementsAre("COM3", "COM5")) << "the window does not show brisko's bridge";
    }
    ClickRow("COM3");
    WhenEditorOpens({.ip = "localhost"});
    Click("EditButton");
    ASSERT_TRUE(editorOpened());

    EXPECT_THAT(messages, IsEmpty());
    // The manager loaded its table when slot 2 was still empty. In the round without activation
    // the test sends it no sign of COM5 before the edit, so writing that table back as it was
    // would erase brisko's bridge.
    const TBridgeSlots stored = StoredBridges();
    EXPECT_EQ(stored[1].COM.str(), "COM3");
    EXPECT_EQ(stored[1].IP.str(), "localhost");
    EXPECT_EQ(stored[2].COM.str(), "COM5") << "brisko's bridge was lost";
    EXPECT_THAT(Captions(), ElementsAre("COM3", "COM5"));
  }
}

TEST_F(SameStoreTest, BriskosAddWhileTheEditorIsOpenKeepsItsSlot) {
  StoreBridges({LocalBridge("COM3", 40003, 1)});
  OpenWindow();
  WhenEditorOpens({.port = "COM7", .ip = "127.0.0.1", .serverPort = "40007"}, "Button1", [this] {
    Brisko({"add", "COM5", "--server", "127.0.0.1", "--port", "40005"});
  });
  Click("AddButton");
  ASSERT_TRUE(editorOpened());

  EXPECT_THAT(messages, IsEmpty());
  // brisko takes slot 2 while the editor is open, so the manager must choose its slot only once
  // the editor is accepted: a slot chosen on opening would be 2 as well, and COM7 would replace
  // COM5.
  EXPECT_THAT(PortPairCalls(),
              ElementsAre(ElementsAre("install", "2", "HiddenMode=yes", ::testing::HasSubstr("COM5")),
                          ElementsAre("install", "3", "HiddenMode=yes", ::testing::HasSubstr("COM7"))));
  const TBridgeSlots stored = StoredBridges();
  EXPECT_EQ(stored[1].COM.str(), "COM3");
  EXPECT_EQ(stored[2].COM.str(), "COM5");
  EXPECT_EQ(stored[3].COM.str(), "COM7");
  EXPECT_THAT(Captions(), ElementsAre("COM3", "COM5", "COM7"));
}

TEST_F(SameStoreTest, ManagersEditOfABridgeThatBriskoChangedMeanwhileIsRefused) {
  StoreBridges({LocalBridge("COM3", 40003, 1)});
  OpenWindow();
  ClickRow("COM3");
  WhenEditorOpens({.ip = "localhost"}, "Button1", [this] { Brisko({"edit", "COM3", "--port", "40033"}); });
  std::vector<std::vector<std::string>> rowsWhileTold;
  // The rows are taken while the message is up, since a reload that came only after it would pass
  // the last check of this test but not this one.
  onMessage = [&](const MessageRequest&) { rowsWhileTold = Rows(); };
  Click("EditButton");
  ASSERT_TRUE(editorOpened());

  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].caption.toStdString(), "Error");
  EXPECT_EQ(messages[0].icon, MessageIcon::Error);
  EXPECT_THAT(messages[0].text.toStdString(),
              ::testing::HasSubstr("Bridge COM3 was changed by another program meanwhile, so nothing was changed."));
  const TBridgeRec stored = StoredBridges()[1];
  EXPECT_EQ(stored.Port, 40033) << "brisko's change was lost";
  EXPECT_EQ(stored.IP.str(), "127.0.0.1");
  EXPECT_THAT(rowsWhileTold, ElementsAre(ElementsAre("COM3", "127.0.0.1", "40033", "")))
      << "the message says that the list shows what is stored";
  EXPECT_THAT(Rows(), ElementsAre(ElementsAre("COM3", "127.0.0.1", "40033", "")));
}

}  // namespace
}  // namespace brisko::test
