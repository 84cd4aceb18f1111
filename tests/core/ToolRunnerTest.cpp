// The tool runner against real child processes: fake tools in a staged
// driver folder record how they were run and behave as told.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HubParams.h"
#include "StagedInstall.h"
#include "ToolRunner.h"

namespace brisko {
namespace {

using test::StagedInstall;

// Owns a staged install with a fake copy of the port pair tool, which is rebuilt for each test, so
// behaviour and recorded calls do not leak from one test into the next.
class ToolRunnerTest : public testing::Test {
 protected:
  ToolRunnerTest() : tool_(stage_.StageFakeTool(kPortPairToolName)) {}

  // Takes settings by value, so the driver folder filled in for an empty workingDir does not reach
  // the caller's copy. Only the exit code comes back; a test that needs the reason has to call
  // RunTool itself.
  ExitCode Run(std::string_view arguments, ToolRunSettings settings = {}) {
    if (settings.workingDir.empty()) settings.workingDir = DriverDirOf(stage_.appDir().string());
    return RunTool(QuotedCommand(tool_.string(), arguments), settings).code;
  }

  std::vector<test::ToolCall> Calls() const { return stage_.Calls(kPortPairToolName); }

  // Must stay declared before tool_: members are built in declaration order, and the constructor
  // gets tool_ by staging the fake through stage_.
  StagedInstall stage_;
  std::filesystem::path tool_;
};

struct EndCase {
  const char* name;
  const char* behaviour;
  ExitCode expected;
};

// A normal end hands its status through, up to 255, the highest that a POSIX process can report. A
// child killed by a signal has no exit status, so the expected code is the one for a tool that did
// not start.
const std::vector<EndCase> kEndCases = {
    {"Success", "exit 0", 0},
    {"ExitNine", "exit 9", 9},
    {"ExitTen", "exit 10", 10},
    {"ExitTwoHundredFiftyFive", "exit 255", 255},
    {"KilledBySigkillHasNoExitCode", "signal 9", kToolNotStarted},
    {"KilledBySigtermHasNoExitCode", "signal 15", kToolNotStarted},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to live in the namespace
// of EndCase; without it a failing row would be printed as raw bytes.
void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }

class ToolEndTest : public ToolRunnerTest, public testing::WithParamInterface<EndCase> {};

// The single recorded call matters for the signal rows: it proves that the tool did run, so
// kToolNotStarted there comes from the way it ended.
TEST_P(ToolEndTest, WaitGivesTheExitStatusOr999) {
  stage_.SetBehaviour(kPortPairToolName, GetParam().behaviour);
  EXPECT_EQ(Run(" install 1"), GetParam().expected);
  EXPECT_EQ(Calls().size(), 1U);
}

// The row name becomes part of the test name, so it must be unique in the table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Ends, ToolEndTest, testing::ValuesIn(kEndCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ToolRunnerTest, ToolGetsItsArgumentsInTheDriverFolder) {
  struct Case {
    const char* what;
    bool trailingSeparator;
  };
  // Both spellings of the folder, with and without the trailing separator, must lead to the same
  // working directory.
  for (const Case& row : {Case{"manager's form", false}, Case{"launcher's form", true}}) {
    SCOPED_TRACE(row.what);
    // Clears the record of the row before, so that the count of one below speaks for this run
    // alone. On the first row there is nothing to remove, which is no error.
    std::filesystem::remove(stage_.driverDir() / (std::string(kPortPairToolName) + ".calls"));
    ToolRunSettings settings;
    settings.workingDir = DriverDirOf(stage_.appDir().string(), row.trailingSeparator);
    // Five arguments: the quotes keep the blank inside "Port Name=COM5", the bare pair of quotes
    // yields an empty argument, and the escaped quote arrives as a plain character.
    ASSERT_EQ(Run(R"( install 3 "Port Name=COM5" "" a\"b)", settings), 0U);
    ASSERT_EQ(Calls().size(), 1U);
    EXPECT_THAT(Calls()[0].args, testing::ElementsAre("install", "3", "Port Name=COM5", "", "a\"b"));
    EXPECT_EQ(Calls()[0].cwd, stage_.driverDir().string());
  }
}

TEST_F(ToolRunnerTest, HubTextArrivesAsTheHubsArguments) {
  TBridgeSlots slots{};
  slots[1] = {1, 1, "COM5", 19200, true, cnDsr, "10.1.1.20", 9761, "", 500, 10, 20};
  slots[2] = {1, 2, "COM3", 9600, true, cnAlways, "10.1.1.21", 9761, "", 500, 10, 10};
  // The list of names sets the bridge order, not the slots: COM3 from slot 2 becomes ports 0 and
  // 1, COM5 from slot 1 becomes 2 and 3. Slot 1 shows only in the filter name pc1; slot 2 connects
  // always and so gets no filter.
  ASSERT_EQ(Run(BuildHubParams({"COM3", "COM5"}, slots)), 0U);
  ASSERT_EQ(Calls().size(), 1U);
  EXPECT_THAT(Calls()[0].args,
              testing::ElementsAre("--reconnect=10000", "--no-default-fc-route=All:All",
                                   "--create-filter=pinmap:--dtr=connect", "--add-filters=0,2:pinmap", "--bi-route=0:1",
                                   "--use-driver=serial", "--ito=10", "--baud=9600", R"(\\.\CNCA2)", "--use-driver=tcp",
                                   "10.1.1.21:9761", "--create-filter=pin2con,pc1:--connect=dsr --delay-disconnect=500",
                                   "--add-filters=2:pc1", "--bi-route=2:3", "--use-driver=serial", "--ito=20",
                                   "--baud=19200", R"(\\.\CNCA1)", "--use-driver=tcp", "10.1.1.20:9761"));
}

TEST_F(ToolRunnerTest, DebugModeDecidesWhereTheOutputGoes) {
  struct Case {
    const char* what;
    bool showOutput;
    std::string expectedStdout;
  };
  // Compares the identity of the file behind standard output. The second id is taken from the test
  // process itself, whose output the tool should inherit.
  const std::vector<Case> cases = {{"hidden: /dev/null", false, test::FileId("/dev/null")},
                                   {"shown: the caller's own output", true, test::FileId(STDOUT_FILENO)}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(stage_.driverDir() / (std::string(kPortPairToolName) + ".calls"));
    ToolRunSettings settings;
    settings.showOutput = row.showOutput;
    ASSERT_EQ(Run(" x", settings), 0U);
    ASSERT_EQ(Calls().size(), 1U);
    EXPECT_EQ(Calls()[0].stdoutId, row.expectedStdout);
  }
}

struct NotStartedCase {
  const char* name;
  test::ToolBreakage breakage;
};

const std::vector<NotStartedCase> kNotStartedCases = {
    {"MissingToolWaiting", test::ToolBreakage::MissingTool},
    {"NotExecutableWaiting", test::ToolBreakage::NotExecutable},
    {"MissingDriverFolderWaiting", test::ToolBreakage::MissingDriverFolder},
};

void PrintTo(const NotStartedCase& row, std::ostream* out) { *out << row.name; }

class ToolNotStartedTest : public ToolRunnerTest, public testing::WithParamInterface<NotStartedCase> {};

// Never 0, and never the child's own status for a failed exec (127).
TEST_P(ToolNotStartedTest, Gives999AndNoWaitNotice) {
  // The fixture has already staged a working tool, so the damage has to be done here, before the
  // run.
  stage_.Break(tool_, GetParam().breakage);
  std::vector<bool> notices;
  ToolRunSettings settings;
  settings.onWait = [&](bool waiting) { notices.push_back(waiting); };
  EXPECT_EQ(Run(" install 1", settings), kToolNotStarted);
  EXPECT_THAT(notices, testing::IsEmpty());
  EXPECT_THAT(Calls(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Breakages, ToolNotStartedTest, testing::ValuesIn(kNotStartedCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A tool that fails says why on standard error: the end of it, on one line,
// is the reason that the callers show under their fixed text.
TEST_F(ToolRunnerTest, AFailedToolsLastWordsAreItsReason) {
  struct Case {
    const char* about;
    std::string behaviour;
    bool showOutput;
    ToolResult expected;
  };
  // The first line of a behaviour says how the tool ends, the rest is what it writes to standard
  // error. In the expected reasons the doubled backslash stands for a literal \x0A of four
  // characters, not for a line break.
  const std::vector<Case> cases = {
      {"its words, line breaks escaped, the last one dropped",
       "exit 11\nfirst\nsecond",
       false,
       {11, "first\\x0Asecond"}},
      // The last 1024 bytes: 1019 of the a, then "\nend\n".
      {"only the last 1 KiB of a long text",
       "exit 11\n" + std::string(2000, 'a') + "\nend",
       false,
       {11, std::string(1019, 'a') + "\\x0Aend"}},
      {"a tool that succeeds has no reason, whatever it said", "exit 0\nwarning", false, {0, ""}},
      {"a failed tool that said nothing", "exit 4", false, {4, ""}},
      {"output shown (debug mode) is not caught", "exit 11\nshown", true, {11, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    stage_.SetBehaviour(kPortPairToolName, c.behaviour);
    // RunTool is called directly because Run would drop the reason, so the driver folder has to be
    // given here as well.
    ToolRunSettings settings{DriverDirOf(stage_.appDir().string()), c.showOutput, {}};
    const ToolResult result = RunTool(QuotedCommand(tool_.string(), " install 1"), settings);
    EXPECT_EQ(result.code, c.expected.code);
    EXPECT_EQ(result.reason, c.expected.reason);
  }
}

TEST_F(ToolRunnerTest, WaitNoticeSurroundsTheWait) {
  stage_.SetBehaviour(kPortPairToolName, "exit 3");
  std::vector<bool> notices;
  ToolRunSettings settings;
  settings.onWait = [&](bool waiting) { notices.push_back(waiting); };
  // A failing exit status still closes the wait: true comes before it and false after it, whereas
  // a tool that cannot start gives neither.
  EXPECT_EQ(Run(" x", settings), 3U);
  EXPECT_THAT(notices, testing::ElementsAre(true, false));
}

}  // namespace
}  // namespace brisko
