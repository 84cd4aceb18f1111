// Finding and ending the hub by its executable's file name: first against
// fake process trees, then against real processes under a name that only
// this test uses, so hubs of other people on the machine are never touched.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

#include "DriverTools.h"
#include "ProcessFinder.h"
#include "ProcessGuard.h"
#include "StagedInstall.h"
#include "ToolRunner.h"

// POSIX leaves this declaration to the program. It has to stand outside the namespaces, because
// inside `brisko` it would name a different variable.
extern char** environ;

namespace brisko {
namespace {

namespace fs = std::filesystem;
using test::ProcessGuard;
using test::StagedInstall;
using test::WaitUntil;

// One process as /proc shows it.
struct FakeProcess {
  std::optional<std::string> exe;  // the target of the "exe" link; none: the link cannot be read
  std::string cmdline;             // NUL-separated arguments
  char state = 'S';
  // Goes between the parentheses of the stat line and may itself hold blanks and parentheses.
  std::string comm = "brisko-hub";
};

// Lays out a folder like /proc, with one subfolder per entry, so that the search can be pointed at
// it instead of the real one. The targets of the exe links need not exist, since a symbolic link
// can be made without its target.
class FakeProcTree {
 public:
  explicit FakeProcTree(const fs::path& root) : root_(root) { fs::create_directories(root_); }

  void Add(const std::string& entry, const FakeProcess& process) const {
    const fs::path dir = root_ / entry;
    fs::create_directories(dir);
    // With the name "x) Z (y" and state R this writes "4242 (x) Z (y) R 1 ...". A reader that
    // stopped at the first closing parenthesis would take the state to be Z and skip a live
    // process.
    std::ofstream(dir / "stat") << entry << " (" << process.comm << ") " << process.state << " 1 1 1 0 -1\n";
    std::ofstream(dir / "cmdline", std::ios::binary) << process.cmdline;
    if (process.exe) fs::create_symlink(*process.exe, dir / "exe");
  }

  std::string root() const { return root_.string(); }

 private:
  fs::path root_;
};

struct FindCase {
  const char* name;
  FakeProcess process;
  std::string searched;
  bool found;
};

const std::string kHub(kHubToolName);

// The argument lists carry an explicit length because a string built from the bare literal would
// end at the first NUL. The non-ASCII names are split into two literals so that the hexadecimal
// escape does not swallow the "b" after it. Only ASCII letters are folded: the bytes C3 BC match
// themselves but not C3 9C, the upper-case form of the same letter.
const FindCase kFindCases[] = {
    {"UpperCaseCopyOfTheHubIsFound", {"/opt/a b/BRISKO-HUB", "", 'S'}, kHub, true},
    {"LetterInFrontIsNotFound", {"/opt/a b/xbrisko-hub", "", 'S'}, kHub, false},
    {"WholePathIsFound", {"/opt/a b/brisko-hub", "", 'S'}, "/opt/a b/brisko-hub", true},
    {"FolderOfThatNameIsNotTheFileName", {"/opt/brisko-hub/other", "", 'S'}, kHub, false},
    {"ReplacedExecutableIsFound", {"/opt/a b/brisko-hub (deleted)", "", 'S'}, kHub, true},
    {"FirstArgumentWhenExeCannotBeRead", {std::nullopt, std::string("/opt/a b/brisko-hub\0--baud=1\0", 30), 'S'}, kHub, true},
    {"OtherArgumentsAreNotTheName", {std::nullopt, std::string("/bin/x\0brisko-hub\0", 18), 'S'}, kHub, false},
    {"ShortNameIsNeverUsed", {std::nullopt, "", 'S', "brisko-hub"}, kHub, false},
    {"ZombieIsSkipped", {"/opt/a b/brisko-hub", "", 'Z'}, kHub, false},
    {"StateFollowsTheLastParenthesis", {"/opt/a b/brisko-hub", "", 'R', "x) Z (y"}, kHub, true},
    {"NonAsciiLettersAreNotFolded", {"/opt/a b/brisko-h\xC3\xBC" "b", "", 'S'}, "BRISKO-H\xC3\x9C" "B", false},
    {"NonAsciiLettersCompareAsTheyAre", {"/opt/a b/brisko-h\xC3\xBC" "b", "", 'S'}, "BRISKO-H\xC3\xBC" "B", true},
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name
// instead of its raw bytes.
void PrintTo(const FindCase& row, std::ostream* out) { *out << row.name; }

class FindProcessTest : public testing::TestWithParam<FindCase> {
 protected:
  StagedInstall stage_;
  // Must be declared after `stage_`, since members are initialized in order of declaration and
  // this one needs the stage's root.
  FakeProcTree tree_{stage_.root() / "proc"};
};

TEST_P(FindProcessTest, MatchesTheFileNameOfTheExecutable) {
  tree_.Add("4242", GetParam().process);
  // The tree holds a single process, so the answer is either its id or 0, which stands for no
  // match.
  EXPECT_EQ(FindProcessByName(GetParam().searched, tree_.root()), GetParam().found ? 4242U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Names, FindProcessTest, testing::ValuesIn(kFindCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FindProcess, LowestProcessIdIsTheFirst) {
  const StagedInstall stage;
  const FakeProcTree tree(stage.root() / "proc");
  // Sorted as text, 1200 would come first; as numbers, 40 does. Process 7 below is lower still but
  // runs another program, so it must not hide the match.
  for (const char* pid : {"300", "1200", "40"}) tree.Add(pid, {"/opt/brisko-hub", "", 'S'});
  tree.Add("7", {"/opt/other", "", 'S'});
  EXPECT_EQ(FindProcessByName(kHub, tree.root()), 40U);
}

TEST(FindProcess, EntriesThatAreNoProcessIdsAreSkipped) {
  const StagedInstall stage;
  const FakeProcTree tree(stage.root() / "proc");
  // "12a" would pass as 12 if parsing stopped at the first letter, and "0" is numeric but is also
  // the answer for no match.
  for (const char* entry : {"self", "12a", "0"}) tree.Add(entry, {"/opt/brisko-hub", "", 'S'});
  EXPECT_EQ(FindProcessByName(kHub, tree.root()), 0U);
}

TEST(FindProcess, UnreadableProcessListIsNoMatch) {
  const StagedInstall stage;
  EXPECT_EQ(FindProcessByName(kHub, (stage.root() / "no proc here").string()), 0U);
}

// Real processes. Each test process gets a hub name of its own, derived from
// the hub's, so that the checks below can never see or end anybody's hub.
class RealHubTest : public testing::Test {
 protected:
  RealHubTest() : name_(kHub + "-test" + std::to_string(::getpid())) {}

  // Starts a fake hub staged as `fileName`, detached as the manager does.
  ProcessGuard StartHub(const std::string& fileName) {
    // A running copy cannot be overwritten: stage each name once.
    const fs::path staged = stage_.driverDir() / fileName;
    const fs::path path = fs::exists(staged) ? staged : stage_.StageFakeTool(fileName);
    stage_.SetBehaviour(fileName, "run");
    // Counting earlier calls lets the wait below recognize this start even when the name was used
    // before. The last recorded call is then the new process, provided that starts under one name
    // do not overlap.
    const auto before = stage_.Calls(fileName).size();
    EXPECT_EQ(RunTool(QuotedCommand(path.string(), ""), false, {stage_.driverDir().string(), false, {}}), 0U);
    EXPECT_TRUE(WaitUntil([&] { return stage_.Calls(fileName).size() > before; }));
    return ProcessGuard(stage_.Calls(fileName).back().pid);
  }

  // Starts the staged `fileName` as our own child, with SIGTERM ignored when asked.
  pid_t SpawnChild(const std::string& fileName, bool ignoreSigterm) {
    const std::string path = stage_.StageFakeTool(fileName).string();
    // An ignored signal stays ignored across exec, so setting it here just before the spawn passes
    // it on to the child. The old setting is restored right after, or the test process itself
    // would go on ignoring SIGTERM.
    const auto previous = std::signal(SIGTERM, ignoreSigterm ? SIG_IGN : SIG_DFL);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    std::signal(SIGTERM, previous);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(WaitUntil([&] { return !stage_.Calls(fileName).empty(); }));
    // As a child of this process it remains a zombie after its end until the test calls waitpid.
    return pid;
  }

  StagedInstall stage_;
  std::string name_;
};

TEST_F(RealHubTest, UpperCaseCopyIsFoundAndOneWithALetterInFrontIsNot) {
  std::string upper = name_;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const ProcessGuard hub = StartHub(upper);
  const ProcessGuard other = StartHub("x" + name_);
  EXPECT_EQ(FindProcessByName(name_), static_cast<std::uint32_t>(hub.pid()));
}

TEST_F(RealHubTest, ZombieIsNotFound) {
  stage_.SetBehaviour(name_, "exit 0");
  const pid_t child = SpawnChild(name_, false);
  const fs::path stat = "/proc/" + std::to_string(child) + "/stat";
  // The child needs a moment to end, so its stat line is polled until the state is Z. Searching
  // earlier could meet it while it still runs.
  ASSERT_TRUE(WaitUntil([&] {
    std::string line;
    std::getline(std::ifstream(stat), line);
    return line.find(") Z ") != std::string::npos;
  }));
  EXPECT_EQ(FindProcessByName(name_), 0U);
  // Reaping comes last because it removes the /proc entry that the search has to meet.
  EXPECT_EQ(::waitpid(child, nullptr, 0), child);
}

TEST_F(RealHubTest, EndingTwoHubsEndsOnlyTheFirst) {
  ProcessGuard a = StartHub(name_);
  ProcessGuard b = StartHub(name_);
  // The search takes the lowest id, and ids can wrap around, so the order of starting does not
  // tell which hub is first.
  const bool aFirst = a.pid() < b.pid();
  const ProcessGuard& first = aFirst ? a : b;
  const ProcessGuard& second = aFirst ? b : a;

  // With true the hub found is ended, with false it is only looked for, as the second hub still
  // being found at the end shows.
  EXPECT_TRUE(CheckHubProcess(true, name_));
  EXPECT_FALSE(first.Running());
  EXPECT_TRUE(second.Running());
  EXPECT_TRUE(CheckHubProcess(false, name_));
  EXPECT_EQ(FindProcessByName(name_), static_cast<std::uint32_t>(second.pid()));
}

TEST_F(RealHubTest, NoHubGivesFalseEitherWay) {
  EXPECT_FALSE(CheckHubProcess(false, name_));
  EXPECT_FALSE(CheckHubProcess(true, name_));
}

TEST_F(RealHubTest, HubThatIgnoresSigtermIsKilled) {
  stage_.SetBehaviour(name_, "run");
  const pid_t child = SpawnChild(name_, true);
  const ProcessGuard guard(child);

  EXPECT_TRUE(CheckHubProcess(true, name_));
  int status = 0;
  // Only the parent's waitpid yields the status, and the status tells which signal ended the
  // child: SIGKILL here means that SIGTERM did not suffice.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
}  // namespace brisko
