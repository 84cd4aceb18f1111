// A detached start against fake tools in a staged driver folder: the call
// returns once the program has been executed, whatever it does then; a
// program that cannot be executed is an error of its own; the program runs
// in a session of its own and is never the caller's zombie.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "DriverTools.h"
#include "ProcessGuard.h"
#include "Spawn.h"
#include "StagedInstall.h"

namespace brisko {
namespace {

using test::ProcessGuard;
using test::StagedInstall;
using test::WaitUntil;

// The parent process id that /proc gives for `pid`; 0 when it is gone.
pid_t ParentOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("PPid:")) return static_cast<pid_t>(std::stol(line.substr(5)));
  return 0;
}

class SpawnDetachedTest : public testing::Test {
 protected:
  SpawnDetachedTest() : tool_(stage_.StageFakeTool(kPortPairToolName)) {}

  pid_t Start() const { return SpawnDetached({{tool_.string(), "install", "1"}, stage_.driverDir().string(), false}); }

  std::vector<test::ToolCall> Calls() const { return stage_.Calls(kPortPairToolName); }

  // The run of the detached tool, once it has recorded it.
  test::ToolCall DetachedCall() const {
    EXPECT_TRUE(WaitUntil([&] { return !Calls().empty(); })) << "the tool never ran";
    return Calls().empty() ? test::ToolCall{} : Calls().front();
  }

  StagedInstall stage_;
  std::filesystem::path tool_;
};

struct EndCase {
  const char* name;
  const char* behaviour;
};

void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }

class SpawnDetachedEndTest : public SpawnDetachedTest, public testing::WithParamInterface<EndCase> {};

TEST_P(SpawnDetachedEndTest, ReturnsOnceExecutedWhateverTheProgramDoes) {
  stage_.SetBehaviour(kPortPairToolName, GetParam().behaviour);
  EXPECT_GT(Start(), 0);
  DetachedCall();
}

INSTANTIATE_TEST_SUITE_P(Ends, SpawnDetachedEndTest,
                         testing::Values(EndCase{"Success", "exit 0"}, EndCase{"ExitNine", "exit 9"},
                                         EndCase{"ExitTen", "exit 10"}, EndCase{"ExitTwoHundredFiftyFive", "exit 255"},
                                         EndCase{"KilledBySigkill", "signal 9"},
                                         EndCase{"KilledBySigterm", "signal 15"}),
                         [](const auto& row) { return std::string(row.param.name); });

struct NotStartedCase {
  const char* name;
  test::ToolBreakage breakage;
  // The start of the error's message; the system's reason follows.
  std::string (*message)(const StagedInstall& stage, const std::filesystem::path& tool);
};

void PrintTo(const NotStartedCase& row, std::ostream* out) { *out << row.name; }

std::string CannotStart(const StagedInstall& /*stage*/, const std::filesystem::path& tool) {
  return "cannot start " + tool.string() + ": ";
}

std::string CannotEnter(const StagedInstall& stage, const std::filesystem::path& /*tool*/) {
  return "cannot enter " + stage.driverDir().string() + ": ";
}

class SpawnDetachedNotStartedTest : public SpawnDetachedTest, public testing::WithParamInterface<NotStartedCase> {};

TEST_P(SpawnDetachedNotStartedTest, ThrowsWithWhatFailedAndNothingRuns) {
  stage_.Break(tool_, GetParam().breakage);
  EXPECT_THAT([&] { Start(); },
              testing::ThrowsMessage<std::system_error>(testing::StartsWith(GetParam().message(stage_, tool_))));
  EXPECT_THAT(Calls(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Breakages, SpawnDetachedNotStartedTest,
    testing::Values(NotStartedCase{"MissingTool", test::ToolBreakage::MissingTool, CannotStart},
                    NotStartedCase{"NotExecutable", test::ToolBreakage::NotExecutable, CannotStart},
                    NotStartedCase{"MissingDriverFolder", test::ToolBreakage::MissingDriverFolder, CannotEnter}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SpawnDetachedTest, ProgramOutlivesUsInItsOwnSessionAndIsNeverOurZombie) {
  stage_.SetBehaviour(kPortPairToolName, "run");
  ASSERT_GT(Start(), 0);
  const ProcessGuard tool(DetachedCall().pid);
  ASSERT_TRUE(tool.Running());
  EXPECT_NE(ParentOf(tool.pid()), ::getpid());
  EXPECT_EQ(::getsid(tool.pid()), tool.pid());
  // The middle process has been reaped and the program is not our child.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace brisko
