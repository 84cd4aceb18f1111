// The launcher end to end: a staged copy run as its own process, without a
// display, against a fake hub (or the real one) in a driver folder whose
// path has blanks, with a private ports folder. Every hub it starts is ended
// at the end of the test by the pid the hub recorded.
// The failure messages' boxes are checked in-process through the seam of
// Messages.h.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "BridgeStore.h"
#include "DriverTools.h"
#include "FailureMessage.h"
#include "HubParams.h"
#include "Launcher.h"
#include "LauncherBox.h"
#include "Messages.h"
#include "ProcessGuard.h"
#include "ProgramRun.h"
#include "ServingHub.h"
#include "SettingsStore.h"
#include "StagedInstall.h"
#include "Version.h"

namespace brisko {
namespace {

namespace fs = std::filesystem;
using test::FileText;
using test::ProcessGuard;
using test::ProgramRun;
using test::RunProgram;
using test::StagedInstall;
using test::WaitUntil;
using test::WindowlessEnvironment;
using Args = std::vector<std::string>;

const std::string kHub(kHubToolName);

class LauncherTest : public testing::Test {
 protected:
  LauncherTest() : launcher_(stage_.StageProgram("Launcher")), hub_(stage_.StageFakeTool(kHub)) {
    stage_.SetBehaviour(kHub, "serve");
    // The store writes below go to the staged configuration folder.
    stage_.ApplyEnvironment();
  }

  void StoreCommand(std::string_view params) const { WriteHubCommand(*OpenSettingsStore(), params); }

  void StoreNonTextCommand() const {
    const fs::path store = SettingsStorePath();
    fs::create_directories(store.parent_path());
    std::ofstream(store) << "[General]\ncommand=@ByteArray(\\x1\\x2)\n";
  }

  // `extra` on top of the staged folders, in an environment without a display.
  ProgramRun RunStaged(const fs::path& program, const Args& args,
                       const std::map<std::string, std::string>& extra = {}) const {
    std::map<std::string, std::string> environment = stage_.Environment();
    environment.insert(extra.begin(), extra.end());
    return RunProgram(program, args, WindowlessEnvironment(environment), stage_.root());
  }

  ProgramRun RunLauncher(const Args& args = {}) const { return RunStaged(launcher_, args); }

  ~LauncherTest() override { GuardRecordedHubs(); }

  bool HubsHaveRun(std::size_t count) const {
    return WaitUntil([&] { return stage_.Calls(kHub).size() >= count; });
  }

  // Guards for the hubs that have recorded their runs, once `count` have.
  const std::vector<ProcessGuard>& StartedHubs(std::size_t count) {
    EXPECT_TRUE(HubsHaveRun(count)) << "fewer hubs ran than expected";
    GuardRecordedHubs();
    return hubs_;
  }

  // The launcher returns only once a hub it starts has answered, so a hub
  // that does not serve right after has not been started.
  void ExpectNoHub() const {
    EXPECT_EQ(FindServingHub(stage_.portsDir().string()), std::nullopt);
    EXPECT_THAT(stage_.Calls(kHub), testing::IsEmpty());
  }

  StagedInstall stage_;
  fs::path launcher_;
  fs::path hub_;

 private:
  // Every hub that has run, also one that a failing test did not expect,
  // is ended with the fixture (before the stage folder goes).
  void GuardRecordedHubs() {
    const auto calls = stage_.Calls(kHub);
    for (std::size_t i = hubs_.size(); i < calls.size(); ++i) hubs_.emplace_back(calls[i].pid);
  }

  std::vector<ProcessGuard> hubs_;
};

enum class Setup { NothingStored, StoreText, StoreNonText, StoreTextWithoutDriverFolder };

struct RunCase {
  const char* name;
  Setup setup;
  std::string command;
  LauncherExit exit;
  std::string stderrText;       // empty: nothing on standard error; "<driver>" stands for the driver folder
  std::optional<Args> hubArgs;  // none: no hub started
};

void PrintTo(const RunCase& row, std::ostream* out) { *out << row.name; }

const RunCase kRunCases[] = {
    {"NoStoredCommandStartsNothing", Setup::NothingStored, "", LauncherExit::Ok, "", std::nullopt},
    {"EmptyCommandStartsNothing", Setup::StoreText, "", LauncherExit::Ok, "", std::nullopt},
    {"CommandOfOneBlankStartsTheHubWithoutArguments", Setup::StoreText, " ", LauncherExit::Ok, "", Args{}},
    {"StoredTextArrivesAsTheHubsArguments", Setup::StoreText,
     R"( --reconnect=10000 --create-filter=pin2con,pc1:"--connect=dsr --delay-disconnect=500" \\.\CNCA1)",
     LauncherExit::Ok, "",
     Args{"--reconnect=10000", "--create-filter=pin2con,pc1:--connect=dsr --delay-disconnect=500", R"(\\.\CNCA1)"}},
    {"MissingDriverFolderIsReportedOnStandardError", Setup::StoreTextWithoutDriverFolder, " --reconnect=10000",
     LauncherExit::HubNotStarted,
     "Launcher: Unable to start Brisko Bridges!\ncannot enter <driver>/: No such file or directory\n", std::nullopt},
    {"NonTextCommandIsReportedAndStartsNothing", Setup::StoreNonText, "", LauncherExit::StoreFailed,
     "Launcher: Invalid data type for 'command'\n", std::nullopt},
};

class LauncherRunTest : public LauncherTest, public testing::WithParamInterface<RunCase> {
 protected:
  void Prepare() {
    switch (GetParam().setup) {
      case Setup::NothingStored:
        break;
      case Setup::StoreText:
        StoreCommand(GetParam().command);
        break;
      case Setup::StoreNonText:
        StoreNonTextCommand();
        break;
      case Setup::StoreTextWithoutDriverFolder:
        StoreCommand(GetParam().command);
        fs::remove_all(stage_.driverDir());
        break;
    }
  }
};

TEST_P(LauncherRunTest, StartsTheStoredCommandOrSaysWhyNot) {
  Prepare();
  const ProgramRun run = RunLauncher();
  EXPECT_EQ(run.exitCode, static_cast<int>(GetParam().exit));
  std::string err = GetParam().stderrText;
  if (const auto at = err.find("<driver>"); at != std::string::npos) err.replace(at, 8, stage_.driverDir().string());
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(run.out, "");
  if (!GetParam().hubArgs) {
    ExpectNoHub();
    return;
  }
  const std::vector<ProcessGuard>& hubs = StartedHubs(1);
  ASSERT_EQ(hubs.size(), 1U);
  EXPECT_TRUE(hubs[0].Running()) << "the hub outlives the launcher";
  const auto call = stage_.Calls(kHub).front();
  EXPECT_THAT(call.args, testing::ElementsAreArray(*GetParam().hubArgs));
  EXPECT_EQ(call.cwd, stage_.driverDir().string());
  EXPECT_EQ(call.stdoutId, test::FileId("/dev/null")) << "the hub is always hidden";
}

INSTANTIATE_TEST_SUITE_P(Runs, LauncherRunTest, testing::ValuesIn(kRunCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A second hub is started all the same; one hub serves a ports folder, so it
// refuses, and the launcher says so.
TEST_F(LauncherTest, SecondHubIsStartedBesideARunningOneAndRefuses) {
  StoreCommand(" --reconnect=10000");
  ASSERT_EQ(RunLauncher().exitCode, 0);
  ASSERT_TRUE(HubsHaveRun(1));
  const ProgramRun second = RunLauncher();
  const std::vector<ProcessGuard>& hubs = StartedHubs(2);
  ASSERT_EQ(hubs.size(), 2U);
  EXPECT_EQ(second.exitCode, static_cast<int>(LauncherExit::HubNotStarted));
  EXPECT_EQ(second.err, "Launcher: Unable to start Brisko Bridges!\nthe hub refused: another hub (pid " +
                            std::to_string(hubs[0].pid()) + ") already serves " + stage_.portsDir().string() + "\n");
  EXPECT_TRUE(hubs[0].Running());
  EXPECT_TRUE(WaitUntil([&] { return !hubs[1].Running(); })) << "the refusing hub ended";
  EXPECT_EQ(FindServingHub(stage_.portsDir().string()), hubs[0].pid());
}

// A real hub that serves this user's ports already: the launcher leaves it
// alone when it runs the stored command, has it run the stored command in
// place when it runs another, and says why when it refuses that one. The
// same hub serves throughout; nothing listens on the servers' ports.
class LauncherWithRunningHubTest : public LauncherTest {
 protected:
  LauncherWithRunningHubTest() {
    stage_.StageDriverTool(kHub);
    const fs::path pairs = stage_.StageDriverTool(std::string(kPortPairToolName));
    for (const char* pair : {"1", "2"}) {
      const std::string port = std::string("COM") + pair;
      EXPECT_EQ(
          RunStaged(pairs, {"install", pair, "HiddenMode=yes", "PortName=" + port + ",EmuBR=no,AddRTTO=0,AddRITO=0"})
              .exitCode,
          0);
    }
  }
  ~LauncherWithRunningHubTest() override { EndServingHub(stage_.portsDir().string()); }

  static std::string CommandOf(const std::vector<std::string>& ports) {
    TBridgeSlots table{};
    table[1] = {1, 1, "COM1", 9600, false, cnAlways, "127.0.0.1", 40001, "", 0, 0, 0};
    table[2] = {1, 2, "COM2", 9600, false, cnAlways, "127.0.0.1", 40002, "", 0, 0, 0};
    return BuildHubParams(ports, table);
  }
  std::optional<pid_t> ServingHub() const { return FindServingHub(stage_.portsDir().string()); }
  bool Published(const char* port) const { return fs::is_symlink(fs::symlink_status(stage_.portsDir() / port)); }
};

TEST_F(LauncherWithRunningHubTest, SameCommandIsLeftAloneAndAnotherIsAppliedInPlace) {
  StoreCommand(CommandOf({"COM1"}));
  ASSERT_EQ(RunLauncher().exitCode, 0);
  const std::optional<pid_t> hub = ServingHub();
  ASSERT_TRUE(hub);
  const ProcessGuard guard(*hub);

  const ProgramRun same = RunLauncher();
  EXPECT_EQ(same.exitCode, static_cast<int>(LauncherExit::Ok));
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(ServingHub(), hub);
  const std::string log = FileText(stage_.stateDir() / "brisko" / "hub.log");
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("another hub"))) << "a second hub was started";
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("changed the bridges"))) << "the same command was applied";

  StoreCommand(CommandOf({"COM1", "COM2"}));
  const ProgramRun other = RunLauncher();
  EXPECT_EQ(other.exitCode, static_cast<int>(LauncherExit::Ok));
  EXPECT_EQ(other.err, "");
  EXPECT_EQ(ServingHub(), hub) << "another hub serves";
  EXPECT_TRUE(Published("COM1"));
  EXPECT_TRUE(Published("COM2"));
  EXPECT_THAT(FileText(stage_.stateDir() / "brisko" / "hub.log"),
              testing::HasSubstr("changed the bridges in place: 1 kept, 1 set up anew, 0 left out"));

  StoreCommand(" --bogus");
  const ProgramRun refused = RunLauncher();
  EXPECT_EQ(refused.exitCode, static_cast<int>(LauncherExit::HubNotStarted));
  EXPECT_EQ(
      refused.err,
      "Launcher: Unable to start Brisko Bridges!\nthe hub refused: argument 1 '--bogus': unknown option --bogus\n");
  EXPECT_EQ(ServingHub(), hub);
  EXPECT_TRUE(Published("COM2")) << "the refused command changed the bridges";
}

TEST_F(LauncherTest, HelpAndVersionAreAnsweredBeforeAnything) {
  struct Case {
    const char* what;
    Args args;
    std::string outStart;
  };
  const std::string version = std::string("Launcher ") + kVersion + "\n";
  const Case cases[] = {
      {"help", {"--help"}, "Usage: Launcher [--help | --version]\n"},
      {"version", {"--version"}, version},
      {"help behind an argument of an autostart entry", {"-session", "--help", "x"}, "Usage: Launcher"},
      {"the first of version and help", {"--version", "--help"}, version},
  };
  StoreCommand(" --reconnect=10000");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const ProgramRun run = RunLauncher(row.args);
    EXPECT_EQ(run.exitCode, static_cast<int>(LauncherExit::Ok));
    EXPECT_TRUE(run.out.starts_with(row.outStart)) << run.out;
    EXPECT_EQ(run.err, "");
  }
  ExpectNoHub();
}

TEST_F(LauncherTest, OtherArgumentsAreIgnored) {
  StoreCommand(" --reconnect=10000");
  const ProgramRun run = RunLauncher({"--bogus", "-session", "/tmp/x", ""});
  EXPECT_EQ(run.exitCode, static_cast<int>(LauncherExit::Ok));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const std::vector<ProcessGuard>& hubs = StartedHubs(1);
  ASSERT_EQ(hubs.size(), 1U);
  EXPECT_THAT(stage_.Calls(kHub).front().args, testing::ElementsAre("--reconnect=10000"));
}

// With a display the failure is shown by the message program beside the
// launcher; a failure of that program never hides the launcher's failure.
TEST_F(LauncherTest, FailureStillReachesStandardErrorWhenTheMessageProgramFails) {
  StoreCommand(" --reconnect=10000");
  fs::remove_all(stage_.driverDir());
  const fs::path message = stage_.appDir() / "LauncherMessage";
  std::ofstream(message) << "not a program\n";
  fs::permissions(message, fs::perms::owner_read | fs::perms::owner_write);
  const ProgramRun run = RunStaged(launcher_, {}, {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(run.exitCode, static_cast<int>(LauncherExit::HubNotStarted));
  EXPECT_EQ(run.err, "Launcher: cannot start " + message.string() +
                         ": Permission denied\nLauncher: Unable to start Brisko Bridges!\ncannot enter " +
                         stage_.driverDir().string() + "/: No such file or directory\n");
}

// The server package alone has no message program: with a display the
// failure goes to standard error as without one.
TEST_F(LauncherTest, FailureGoesToStandardErrorWhereNoMessageProgramIsInstalled) {
  StoreCommand(" --reconnect=10000");
  fs::remove_all(stage_.driverDir());
  const ProgramRun run = RunStaged(launcher_, {}, {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":65534"}});
  EXPECT_EQ(run.exitCode, static_cast<int>(LauncherExit::HubNotStarted));
  EXPECT_EQ(run.err, "Launcher: Unable to start Brisko Bridges!\ncannot enter " + stage_.driverDir().string() +
                         "/: No such file or directory\n");
}

// The launcher's start must not pay for Qt's GUI libraries; without a
// display not even its failure loads them.
TEST_F(LauncherTest, WindowlessFailureLoadsNoGuiLibrary) {
  StoreCommand(" --reconnect=10000");
  fs::remove_all(stage_.driverDir());
  const fs::path trace = stage_.root() / "loader";
  const ProgramRun run = RunStaged(launcher_, {}, {{"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", trace.string()}});
  ASSERT_EQ(run.exitCode, static_cast<int>(LauncherExit::HubNotStarted));
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(stage_.root())) {
    if (entry.path().filename().string().starts_with("loader.")) loaded += FileText(entry.path());
  }
  EXPECT_THAT(loaded, testing::HasSubstr("libQt6Core.so")) << "the loader's trace names what was loaded";
  EXPECT_THAT(loaded, testing::Not(testing::HasSubstr("libQt6Gui.so")));
  EXPECT_THAT(loaded, testing::Not(testing::HasSubstr("libQt6Widgets.so")));
}

TEST(WriteFailure, WritesTheBoxTextAfterTheCaption) {
  struct Case {
    const char* what;
    MessageKind kind;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"plain message as it is", MessageKind::Plain, "Unable to start", "Launcher: Unable to start\n"},
      {"error gains the box's full stop", MessageKind::Error, "Unable to start", "Launcher: Unable to start.\n"},
      {"error ending in a quote keeps it", MessageKind::Error, "Invalid data type for 'command'",
       "Launcher: Invalid data type for 'command'\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    std::ostringstream err;
    WriteFailure(err, row.kind, row.text);
    EXPECT_EQ(err.str(), row.line);
  }
}

TEST_F(LauncherTest, MessageProgramRefusesAnythingButAKindAndOneText) {
  const fs::path program = stage_.StageProgram("LauncherMessage");
  const Args wrongArgs[] = {{}, {"plain"}, {"warning", "text"}, {"error", "text", "more"}};
  for (const Args& args : wrongArgs) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProgramRun run = RunStaged(program, args);
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("Usage: LauncherMessage plain|error TEXT\n")) << run.err;
  }
}

// With a display, the same failures are shown in boxes; read through the seam.
class LauncherMessagesTest : public LauncherTest {
 protected:
  LauncherMessagesTest() {
    SetMessageHandler([this](const MessageRequest& request) {
      shown_.push_back(request);
      return MessageAnswer::Ok;
    });
  }
  ~LauncherMessagesTest() override { SetMessageHandler({}); }

  LauncherExit Run() {
    return brisko::RunLauncher(stage_.appDir().string(), [this](MessageKind kind, std::string_view text) {
      ++shownFailures_;
      ShowLauncherBox(kind, text);
    });
  }

  std::vector<MessageRequest> shown_;
  int shownFailures_ = 0;
};

TEST_F(LauncherMessagesTest, FailedStartShowsThePlainMessageCaptionedLauncher) {
  StoreCommand(" --reconnect=10000");
  fs::remove_all(stage_.driverDir());
  EXPECT_EQ(Run(), LauncherExit::HubNotStarted);
  EXPECT_EQ(shownFailures_, 1);
  ASSERT_EQ(shown_.size(), 1U);
  EXPECT_EQ(shown_[0].caption.toStdString(), "Launcher");
  EXPECT_EQ(shown_[0].text.toStdString(), "Unable to start Brisko Bridges!\ncannot enter " +
                                              stage_.driverDir().string() + "/: No such file or directory");
  EXPECT_EQ(shown_[0].icon, MessageIcon::None);
  EXPECT_EQ(shown_[0].buttons, MessageButtons::Ok);
}

TEST_F(LauncherMessagesTest, StoreFailureShowsTheStandardErrorBox) {
  StoreNonTextCommand();
  EXPECT_EQ(Run(), LauncherExit::StoreFailed);
  ASSERT_EQ(shown_.size(), 1U);
  EXPECT_EQ(shown_[0].caption.toStdString(), "Launcher");
  EXPECT_EQ(shown_[0].text.toStdString(), "Invalid data type for 'command'");
  EXPECT_EQ(shown_[0].icon, MessageIcon::Error);
}

TEST_F(LauncherMessagesTest, NothingStoredShowsNothing) {
  EXPECT_EQ(Run(), LauncherExit::Ok);
  EXPECT_EQ(shownFailures_, 0);
  EXPECT_THAT(shown_, testing::IsEmpty());
}

// Stored commands that the real hub will not serve: the launcher exits 1
// and shows why below its message, on standard error without a display and
// in its box with one; the hub writes its refusal to its log; nothing serves.
struct RefusedCommand {
  const char* name;
  std::string command;
  std::string reason;
  std::string logged;  // a part of the hub's log
};

void PrintTo(const RefusedCommand& row, std::ostream* out) { *out << row.name; }

TBridgeSlots LoopbackBridge() {
  TBridgeSlots table{};
  table[1] = {1, 1, "COM1", 9600, false, cnAlways, "127.0.0.1", 40001, "", 0, 0, 0};
  return table;
}

std::string WithServer(std::string command, const std::string& server) {
  return command.replace(command.find("127.0.0.1:40001"), 15, server);
}

const RefusedCommand kRefusedCommands[] = {
    {"an_option_outside_the_grammar", " --bogus", "the hub refused: argument 1 '--bogus': unknown option --bogus",
     "argument 1 '--bogus': unknown option --bogus"},
    {"an_ipv6_address_without_brackets", WithServer(BuildHubParams({"COM1"}, LoopbackBridge()), "fe80::1:40001"),
     "the hub refused: argument 11 'fe80::1:40001': an IPv6 address must stand in brackets, as in [::1]:9761",
     "argument 11 'fe80::1:40001': an IPv6 address must stand in brackets"},
    {"no_bridge_can_be_set_up", BuildHubParams({"COM1"}, LoopbackBridge()),
     "the hub refused: no bridge could be set up\nbridge of pair 1: no such port pair; install it with "
     "brisko-pairs",
     "no bridge could be set up"},
};

class LauncherRefusedTest : public LauncherMessagesTest, public testing::WithParamInterface<RefusedCommand> {};

TEST_P(LauncherRefusedTest, ExitsWithTheHubsReason) {
  stage_.StageDriverTool(kHub);
  StoreCommand(GetParam().command);
  const ProgramRun run = RunLauncher();
  EXPECT_EQ(run.exitCode, static_cast<int>(LauncherExit::HubNotStarted));
  EXPECT_EQ(run.err, "Launcher: Unable to start Brisko Bridges!\n" + GetParam().reason + "\n");
  EXPECT_EQ(FindServingHub(stage_.portsDir().string()), std::nullopt);
  EXPECT_THAT(FileText(stage_.stateDir() / "brisko" / "hub.log"), testing::HasSubstr(GetParam().logged));

  EXPECT_EQ(Run(), LauncherExit::HubNotStarted);
  ASSERT_EQ(shown_.size(), 1U);
  EXPECT_EQ(shown_[0].text.toStdString(), "Unable to start Brisko Bridges!\n" + GetParam().reason);
  EXPECT_EQ(shown_[0].caption.toStdString(), "Launcher");
}

INSTANTIATE_TEST_SUITE_P(Commands, LauncherRefusedTest, testing::ValuesIn(kRefusedCommands),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brisko
