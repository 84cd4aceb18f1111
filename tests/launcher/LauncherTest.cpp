// The launcher end to end: a staged copy run as its own process, without a
// display, against a fake hub in a driver folder whose path has blanks. Every
// hub it starts is ended at the end of the test by the pid the hub recorded.
// The failure messages' boxes are checked in-process through the seam.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "BridgeStore.h"
#include "DriverTools.h"
#include "Launcher.h"
#include "Messages.h"
#include "ProcessFinder.h"
#include "ProcessGuard.h"
#include "SettingsStore.h"
#include "StagedInstall.h"
#include "Version.h"

extern char** environ;

namespace brisko {
namespace {

namespace fs = std::filesystem;
using test::ProcessGuard;
using test::StagedInstall;
using test::WaitUntil;
using Args = std::vector<std::string>;

const std::string kHub(kHubToolName);

struct ProgramRun {
  int exitCode = -1;  // the exit status, or minus the signal that killed it
  std::string out;
  std::string err;
};

std::string FileText(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The environment of a login script or a user service: ours, without any
// display, with `extra` on top.
std::vector<std::string> WindowlessEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || extra.contains(name)) continue;
    entries.push_back(text);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

// Runs `program` to its end with its output caught in files under `scratch`.
ProgramRun RunProgram(const fs::path& program, const Args& args, const std::vector<std::string>& environment,
                      const fs::path& scratch) {
  const std::string outPath = (scratch / "out").string();
  const std::string errPath = (scratch / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << "cannot run " << path;
  if (error != 0) return {};
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), FileText(outPath), FileText(errPath)};
}

class LauncherTest : public testing::Test {
 protected:
  LauncherTest() : launcher_(stage_.StageProgram("Launcher")), hub_(stage_.StageFakeTool(kHub)) {
    stage_.SetBehaviour(kHub, "run");
    // The store writes below go to the staged configuration folder.
    stage_.ApplyEnvironment();
  }

  void StoreCommand(std::string_view params) const { WriteHubCommand(*OpenSettingsStore(), params); }

  void StoreNonTextCommand() const {
    const fs::path store = SettingsStorePath();
    fs::create_directories(store.parent_path());
    std::ofstream(store) << "[General]\ncommand=@ByteArray(\\x1\\x2)\n";
  }

  ProgramRun RunLauncher(const Args& args = {}) const {
    return RunProgram(launcher_, args, WindowlessEnvironment(stage_.Environment()), stage_.root());
  }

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

  // The launcher returns only once a hub it starts has been executed, so a
  // hub that is not found under its path right after has not been started.
  void ExpectNoHub() const {
    EXPECT_EQ(FindProcessByName(hub_.string()), 0U);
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
  std::string stderrText;      // empty: nothing on standard error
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
     LauncherExit::HubNotStarted, "Launcher: Unable to start Brisko Bridges!\n", std::nullopt},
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
  EXPECT_EQ(run.err, GetParam().stderrText);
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

TEST_F(LauncherTest, SecondHubIsStartedBesideARunningOne) {
  StoreCommand(" --reconnect=10000");
  ASSERT_EQ(RunLauncher().exitCode, 0);
  ASSERT_TRUE(HubsHaveRun(1));
  ASSERT_EQ(RunLauncher().exitCode, 0);
  const std::vector<ProcessGuard>& hubs = StartedHubs(2);
  ASSERT_EQ(hubs.size(), 2U);
  EXPECT_NE(hubs[0].pid(), hubs[1].pid());
  EXPECT_TRUE(hubs[0].Running());
  EXPECT_TRUE(hubs[1].Running());
}

TEST_F(LauncherTest, HelpVersionAndWrongArgumentsAreAnsweredBeforeAnything) {
  struct Case {
    const char* what;
    Args args;
    LauncherExit exit;
    std::string out;
    std::string errStart;
  };
  const Case cases[] = {
      {"help", {"--help"}, LauncherExit::Ok, "Usage: Launcher [--help | --version]\n", ""},
      {"version", {"--version"}, LauncherExit::Ok, std::string("Launcher ") + kVersion + "\n", ""},
      {"unknown argument", {"--bogus"}, LauncherExit::UsageError, "", "Launcher: unexpected argument '--bogus'\nUsage:"},
      {"argument after --help", {"--help", "x"}, LauncherExit::UsageError, "", "Launcher: unexpected argument '--help'"},
  };
  StoreCommand(" --reconnect=10000");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const ProgramRun run = RunLauncher(row.args);
    EXPECT_EQ(run.exitCode, static_cast<int>(row.exit));
    EXPECT_TRUE(run.out.starts_with(row.out)) << run.out;
    EXPECT_EQ(row.out.empty(), run.out.empty());
    EXPECT_TRUE(run.err.starts_with(row.errStart)) << run.err;
    EXPECT_EQ(row.errStart.empty(), run.err.empty());
  }
  ExpectNoHub();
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
    return brisko::RunLauncher(stage_.appDir().string(), [this] { ++guiPrepared_; });
  }

  std::vector<MessageRequest> shown_;
  int guiPrepared_ = 0;
};

TEST_F(LauncherMessagesTest, FailedStartShowsThePlainMessageCaptionedLauncher) {
  StoreCommand(" --reconnect=10000");
  fs::remove_all(stage_.driverDir());
  EXPECT_EQ(Run(), LauncherExit::HubNotStarted);
  EXPECT_EQ(guiPrepared_, 1);
  ASSERT_EQ(shown_.size(), 1U);
  EXPECT_EQ(shown_[0].caption.toStdString(), "Launcher");
  EXPECT_EQ(shown_[0].text.toStdString(), "Unable to start Brisko Bridges!");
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

TEST_F(LauncherMessagesTest, NothingStoredShowsNothingAndMakesNoGui) {
  EXPECT_EQ(Run(), LauncherExit::Ok);
  EXPECT_EQ(guiPrepared_, 0);
  EXPECT_THAT(shown_, testing::IsEmpty());
}

}  // namespace
}  // namespace brisko
