// brisko end to end: a staged copy run as its own process without a display,
// beside a fake port-pair tool and a fake hub (both record how they were run
// and behave as told), on a private store. Rows check the exit status, the
// words on stderr, the tools' runs and what is stored; the flows' rules have
// their tables in tests/core/BridgeFlowsTest.cpp.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BridgeOptions.h"
#include "BridgeStatus.h"
#include "BridgeStore.h"
#include "Bystanders.h"
#include "CliExit.h"
#include "CommandLine.h"
#include "DriverTools.h"
#include "FakeStatusHub.h"
#include "FaultyFolder.h"
#include "HubApply.h"
#include "HubParams.h"
#include "ProcessGuard.h"
#include "ProgramRun.h"
#include "SerialPort.h"
#include "ServingHub.h"
#include "SettingsStore.h"
#include "StagedInstall.h"
#include "StatusSamples.h"
#include "StoppedLockHolder.h"
#include "StoreFile.h"
#include "TestServer.h"
#include "TextColumns.h"
#include "UniqueFd.h"
#include "WorkedExample.h"
#include "XdgPaths.h"

namespace brisko {
namespace {

namespace fs = std::filesystem;
using cli::CliExit;
using test::kAddCom3;
using test::kAddCom5;
using test::kWorkedExampleCommand;
using test::ProgramRun;
using test::RunOptions;
using test::WaitUntil;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Args = std::vector<std::string>;

// Held as strings because the tests join them to folder paths and to suffixes such as ".calls".
const std::string kPairs(kPortPairToolName);
const std::string kHub(kHubToolName);

// A finished process gives a plain number, so the expected statuses are cast once here for the
// comparisons and tables below.
constexpr int Status(CliExit exit) { return static_cast<int>(exit); }

// One command of a sequence, what it must come to, and the port-pair tool
// call that it makes (nullopt: none).
struct PairStep {
  const char* about;
  std::vector<std::string> args;
  int exit;
  std::string err;  // a part of stderr; "": stderr is empty
  // The arguments of the single call expected in this step. A step that calls the tool twice fails
  // as well, since the whole list of calls is compared.
  std::optional<std::vector<std::string>> pairCall;
};

// Stages brisko and a fake port-pair tool in private folders and applies the staged environment to
// the test process too. That lets the tests read the store directly, with the same functions as
// the program, and compare it with what the child process wrote. The hub is not staged here: a
// test that needs one calls Behave(kHub, ...) or stages the real tool first.
class BriskoTest : public testing::Test {
 protected:
  BriskoTest() : brisko_(stage_.StageProgram("brisko")) {
    stage_.StageFakeTool(kPairs);
    // The store reads below go to the staged configuration folder.
    stage_.ApplyEnvironment();
  }

  // Ends every hub left serving and reaps it: this process is the first of
  // its PID namespace, so every hub started detached is its child.
  ~BriskoTest() override {
    // Asks again as long as a call reports that it ended a hub. The bound of ten keeps the
    // destructor from looping without end if that answer never changes.
    for (int ended = 0; ended < 10 && EndServingHub(stage_.portsDir().string()) == HubEnding::Ended; ++ended) {
    }
    // With WNOHANG the call returns 0 when no child has ended yet and -1 when there are no
    // children, and both end the loop. The destructor therefore does not wait for a child that
    // still runs.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // `extra` on top of the staged folders, in an environment without a display.
  ProgramRun Brisko(const Args& args, const RunOptions& options = {},
                    const std::map<std::string, std::string>& extra = {}) const {
    std::map<std::string, std::string> environment = stage_.Environment();
    // map::insert leaves a key that is already there as it is, so `extra` can add variables such
    // as TZ or TMPDIR but cannot replace one that the stage sets.
    environment.insert(extra.begin(), extra.end());
    return test::RunProgram(brisko_, args, test::WindowlessEnvironment(environment), stage_.root(), options);
  }

  // Runs the fake tool `name` as told: "exit N", "run", "serve"; nullopt: it is missing.
  void Behave(const std::string& name, const std::optional<std::string>& behaviour) const {
    // The tool is removed first in either case: nullopt then leaves it missing, and otherwise a
    // fresh fake takes the place of whatever stood there. Removing a file that does not exist is
    // no error.
    fs::remove(stage_.driverDir() / name);
    if (!behaviour) return;
    stage_.StageFakeTool(name);
    stage_.SetBehaviour(name, *behaviour);
  }

  // Reads the calls that the fake tool recorded and keeps their arguments alone, so a test can
  // compare them with plain lists. Calls add up over a test until ForgetPairCalls() deletes the
  // record.
  std::vector<Args> PairCalls() const {
    std::vector<Args> calls;
    for (const test::ToolCall& call : stage_.Calls(kPairs)) calls.push_back(call.args);
    return calls;
  }
  // Deletes the fake tool's record, so that the next PairCalls() tells of later runs only. It may
  // be called before the tool has run at all, as removing a missing file does nothing.
  void ForgetPairCalls() const { fs::remove(stage_.driverDir() / (kPairs + ".calls")); }
  // Runs each step and checks its end and its tool call.
  void RunPairSteps(const std::vector<PairStep>& steps) const;

  static TBridgeSlots Stored() {
    TBridgeSlots slots{};
    const LoadOutcome outcome = LoadBridges(*OpenSettingsStore(), slots, [](int) {});
    // EXPECT is used because ASSERT needs a function that returns void. The error text after << is
    // evaluated on failure alone, so the optional is not read when it is empty.
    EXPECT_FALSE(outcome.error) << *outcome.error;
    return slots;
  }
  // The command line of the last confirmed start or live change. The tests below count on an empty
  // string while none has been stored.
  static std::string StoredCommand() { return ReadHubCommand(*OpenSettingsStore()); }
  static fs::path StoreFile() { return SettingsStorePath(); }

  // Adds the bridges of the worked example, as a user would type them.
  void AddWorkedExample() const {
    // COM5 is added first and so takes pair 1, and COM3 takes pair 2. The listings are expected in
    // port order all the same, with COM3 on top. A failed ASSERT leaves this helper but not the
    // test that called it.
    for (const Args& add : {kAddCom5, kAddCom3}) ASSERT_EQ(Brisko(add).exitCode, 0);
  }

  // Declared before brisko_ on purpose: members are initialised in the order of declaration, and
  // brisko_ takes its path from stage_.StageProgram().
  test::StagedInstall stage_;
  fs::path brisko_;
};

// One command of a sequence, and what it must come to.
struct Step {
  const char* about;
  Args args;
  int exit;
  std::string err;  // a part of stderr; "": stderr is empty
};

// The run ended with `exit`, and said `err` (a part of stderr; "": nothing).
void ExpectEnd(const ProgramRun& run, int exit, const std::string& err) {
  // The status is printed together with stderr on a mismatch, since the program's own words
  // usually tell why it ended otherwise.
  EXPECT_EQ(run.exitCode, exit) << run.err;
  // The empty text needs a branch of its own: each string contains "", so HasSubstr would accept
  // any output where the row demands silence.
  if (err.empty()) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_THAT(run.err, HasSubstr(err));
  }
}

// Clears the tool's record before each step and compares the whole record after it. A step with a
// pairCall must therefore make exactly that one call, and a step with nullopt must make none. The
// bridges and the store carry over from step to step, so the order of the rows matters: a remove
// needs the add above it.
void BriskoTest::RunPairSteps(const std::vector<PairStep>& steps) const {
  for (const PairStep& step : steps) {
    SCOPED_TRACE(step.about);
    ForgetPairCalls();
    ExpectEnd(Brisko(step.args), step.exit, step.err);
    if (step.pairCall) {
      EXPECT_THAT(PairCalls(), ElementsAre(*step.pairCall));
    } else {
      EXPECT_THAT(PairCalls(), IsEmpty());
    }
  }
}

// The bridges that a "list --json" run printed; it must have ended well, saying nothing on stderr.
nlohmann::json ListedBridges(const ProgramRun& json) {
  ExpectEnd(json, 0, "");
  // Text that is not JSON makes parse() throw, which GoogleTest reports as a failure of the
  // running test.
  return nlohmann::json::parse(json.out);
}

// A hub ended by stop is this process's zombie until reaped.
void ReapEndedHubs() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Runs the steps in order on one shared store. The caller hands in how a command is run, so that a
// test can reap ended hubs or look at other processes after each step without a loop of its own.
void RunSteps(const std::vector<Step>& steps, const std::function<ProgramRun(const Args&)>& run) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.about);
    ExpectEnd(run(step.args), step.exit, step.err);
  }
}

// One command and all that it must write.
struct WholeRun {
  const char* about;
  Args args;
  int exit;
  std::string out;
  std::string err;
};

// Unlike RunSteps, this compares stdout and stderr as whole texts, so an extra line, a missing
// newline or a changed column width fails the row. Tests pass a different `run` when the command
// needs another environment, such as UTC.
void ExpectWholeRuns(const std::vector<WholeRun>& rows, const std::function<ProgramRun(const Args&)>& run) {
  for (const WholeRun& row : rows) {
    SCOPED_TRACE(row.about);
    const ProgramRun done = run(row.args);
    EXPECT_EQ(done.exitCode, row.exit);
    EXPECT_EQ(done.out, row.out);
    EXPECT_EQ(done.err, row.err);
  }
}

TEST_F(BriskoTest, AddListEditRemoveWithTheirExitStatuses) {
  // The first add gets pair 1 and the second pair 2, which is why COM5 is later changed as CNCB1
  // and COM10 removed as 2. The port name reaches the tool in capitals even when it is typed as
  // com10. Of the options, --tx-delay shows up as AddRITO (10 by default, then 25) and --emulate
  // as EmuBR, while the server's port and the connect mode are stored without a call of the tool.
  RunPairSteps({
      {"add with the editor's defaults",
       {"add", "COM5", "--server", "127.0.0.1", "--port", "40005"},
       0,
       "",
       Args{"install", "1", "HiddenMode=yes", "PortName=COM5,EmuBR=yes,AddRTTO=0,AddRITO=10"}},
      {"add a second, in lower case",
       {"add", "com10", "--server", "localhost", "--port", "40010", "--name", "Scale"},
       0,
       "",
       Args{"install", "2", "HiddenMode=yes", "PortName=COM10,EmuBR=yes,AddRTTO=0,AddRITO=10"}},
      {"edit what the pair carries",
       {"edit", "COM5", "--tx-delay", "25", "--emulate", "no"},
       0,
       "",
       Args{"change", "CNCB1", "PortName=COM5,EmuBR=no,AddRTTO=0,AddRITO=25"}},
      {"edit what it does not: no tool", {"edit", "COM5", "--port", "40055", "--connect", "ri"}, 0, "", std::nullopt},
      {"edit an unknown bridge",
       {"edit", "COM7", "--port", "40007"},
       Status(CliExit::Refused),
       "there is no bridge COM7",
       std::nullopt},
      {"remove from a script without --yes",
       {"remove", "COM10"},
       Status(CliExit::Refused),
       "bridge COM10 not removed: nobody can be asked, as standard input is not a terminal; add --yes",
       std::nullopt},
      {"remove with --yes", {"remove", "COM10", "--yes"}, 0, "", Args{"remove", "2"}},
  });

  const TBridgeSlots stored = Stored();
  // Starts from the defaults of a new bridge and sets just what the steps above named. Comparing
  // the whole record then also catches an edit that disturbs a field it was not given.
  TBridgeRec expected = NewBridgeDefaults();
  expected.Index = 1;
  expected.COM = "COM5";
  expected.IP = "127.0.0.1";
  expected.Port = 40055;
  expected.Connect = cnRing;
  expected.TXDelay = 25;
  expected.Emulate = false;
  EXPECT_EQ(stored[1], expected);
  // An empty record marks a free slot, so the remove must have cleared all the fields and not
  // merely the port's name.
  EXPECT_EQ(stored[2], TBridgeRec{}) << "the removed bridge is still stored";

  const ProgramRun list = Brisko({"list"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_THAT(list.out, AllOf(HasSubstr("Port  Server IP  Server Port"), HasSubstr("COM5  127.0.0.1  40055"),
                              HasSubstr(PublishedPortPath("COM5"))));
  const ProgramRun json = Brisko({"list", "--json"});
  EXPECT_EQ(json.exitCode, 0);
  const auto bridges = nlohmann::json::parse(json.out);
  // One entry is left: COM5 from the first add, as COM10 was removed by the last step.
  ASSERT_EQ(bridges.size(), 1U);
  EXPECT_EQ(bridges[0]["port"], "COM5");
  EXPECT_EQ(bridges[0]["serverIp"], "127.0.0.1");
  EXPECT_EQ(bridges[0]["serverPort"], 40055);
  EXPECT_EQ(bridges[0]["path"], PublishedPortPath("COM5"));
  EXPECT_EQ(bridges[0]["pair"], 1);
  EXPECT_EQ(bridges[0]["connect"], "ring") << "the alias ri is read, the word written";
  EXPECT_EQ(bridges[0]["txDelay"], 25);
  EXPECT_EQ(bridges[0]["emulate"], false);
}

// The protocol and line format touch neither the port pair nor the other
// fields: they are set, kept by edits that do not name them, and listed.
TEST_F(BriskoTest, ProtocolAndLineFormatAreSetKeptAndListed) {
  // The port edit of COM5 names neither the protocol nor the line format, and the edit of COM6
  // names the line format alone. What is stored afterwards shows whether the unnamed fields
  // survived.
  const std::vector<Step> steps = {
      {"add an RFC 2217 bridge, line format in lower case",
       {"add", "COM5", "--server", "127.0.0.1", "--port", "40005", "--protocol", "rfc2217", "--line", "7e"},
       0,
       ""},
      {"a raw one beside it", {"add", "COM6", "--server", "127.0.0.1", "--port", "40006"}, 0, ""},
      {"edit another field", {"edit", "COM5", "--port", "40055"}, 0, ""},
      {"edit the raw one's line format only", {"edit", "COM6", "--line", "8O"}, 0, ""},
  };
  ForgetPairCalls();
  RunSteps(std::vector<Step>(std::begin(steps), std::end(steps)), [this](const Args& args) { return Brisko(args); });
  // Four commands but two calls: the installs of the two adds. The edits of the server's port and
  // of the line format must not run the tool.
  EXPECT_THAT(
      PairCalls(),
      ElementsAre(ElementsAre("install", "1", "HiddenMode=yes", "PortName=COM5,EmuBR=yes,AddRTTO=0,AddRITO=10"),
                  ElementsAre("install", "2", "HiddenMode=yes", "PortName=COM6,EmuBR=yes,AddRTTO=0,AddRITO=10")))
      << "the protocol reached the port pair";

  const TBridgeSlots stored = Stored();
  EXPECT_EQ(stored[1].Port, 40055);
  EXPECT_EQ(stored[1].Protocol, BridgeProtocol::Rfc2217);
  EXPECT_EQ(stored[1].Line, (LineFormat{7, Parity::Even}));
  // COM6 stays raw although it now has a line format. The two fields are stored independently, and
  // setting one does not switch the other.
  EXPECT_EQ(stored[2].Protocol, BridgeProtocol::Raw);
  EXPECT_EQ(stored[2].Line, (LineFormat{8, Parity::Odd}));

  const ProgramRun list = Brisko({"list"});
  ExpectEnd(list, 0, "");
  EXPECT_THAT(list.out,
              AllOf(HasSubstr("Name  Protocol  Line  Path"), HasSubstr("rfc2217   7E"), HasSubstr("raw       8O")));
  const auto bridges = ListedBridges(Brisko({"list", "--json"}));
  ASSERT_EQ(bridges.size(), 2U);
  EXPECT_EQ(bridges[0]["protocol"], "rfc2217");
  EXPECT_EQ(bridges[0]["line"], "7E");
  EXPECT_EQ(bridges[1]["protocol"], "raw");
  EXPECT_EQ(bridges[1]["line"], "8O");
}

// The kind of port reaches the port pair (only a CUSE port says so, and an
// edit that keeps it runs no tool), is kept by edits that do not name it,
// and is listed; the status of stopped bridges says it of a CUSE port.
TEST_F(BriskoTest, KindOfPortReachesThePairAndIsKeptAndListed) {
  // What the tool is told of a port with the default settings. A pty adds nothing to it and a CUSE
  // port adds ",Device=cuse", so the rows below differ from these texts by that suffix alone.
  const std::string com5 = "PortName=COM5,EmuBR=yes,AddRTTO=0,AddRITO=10";
  const std::string com6 = "PortName=COM6,EmuBR=yes,AddRTTO=0,AddRITO=10";
  // The steps go through both changes of kind, pty to CUSE and back, and the cases between them:
  // naming the kind that a port already has must not run the tool, since nothing that the pair
  // carries changes. The last row is refused before any call, and the store read below shows COM5
  // still as CUSE.
  RunPairSteps({
      {"add a CUSE port",
       {"add", "COM5", "--server", "127.0.0.1", "--port", "40005", "--device", "cuse"},
       0,
       "",
       Args{"install", "1", "HiddenMode=yes", com5 + ",Device=cuse"}},
      {"a pty beside it, by default",
       {"add", "COM6", "--server", "127.0.0.1", "--port", "40006"},
       0,
       "",
       Args{"install", "2", "HiddenMode=yes", com6}},
      {"edit another field of the CUSE port", {"edit", "COM5", "--port", "40055"}, 0, "", std::nullopt},
      {"name the kind it has", {"edit", "COM5", "--device", "cuse"}, 0, "", std::nullopt},
      {"the pty becomes a CUSE port",
       {"edit", "COM6", "--device", "cuse"},
       0,
       "",
       Args{"change", "CNCB2", com6 + ",Device=cuse"}},
      {"the CUSE port becomes a pty", {"edit", "COM5", "--device", "pty"}, 0, "", Args{"change", "CNCB1", com5}},
      {"and a CUSE port again",
       {"edit", "COM5", "--device", "cuse"},
       0,
       "",
       Args{"change", "CNCB1", com5 + ",Device=cuse"}},
      {"an unknown kind changes nothing",
       {"edit", "COM5", "--device", "tty"},
       Status(CliExit::Refused),
       "brisko: --device: 'tty' is not a kind of port: use pty or cuse\n",
       std::nullopt},
  });
  const TBridgeSlots stored = Stored();
  EXPECT_EQ(stored[1].Port, 40055);
  EXPECT_EQ(stored[1].Device, PortDevice::Cuse);
  EXPECT_EQ(stored[2].Device, PortDevice::Cuse);
  // Makes COM6 a pty again, so that the listing below holds one port of each kind.
  ASSERT_EQ(Brisko({"edit", "COM6", "--device", "pty"}).exitCode, 0);

  const ProgramRun list = Brisko({"list"});
  ExpectEnd(list, 0, "");
  // The Path column is as wide as the path and is followed by two blanks. The header "Path" fills
  // four characters of it, so size - 4 + 2 = size - 2 blanks come before "Device". With a path of
  // 20 characters that is 18 blanks, and 4 + 18 equals 20 + 2. The staged folder decides the
  // path's length, so the number cannot be written out.
  EXPECT_EQ(list.out, "Port  Server IP  Server Port  Name  Protocol  Line  Path" +
                          std::string(PublishedPortPath("COM5").size() - 2, ' ') + "Device\n" +
                          "COM5  127.0.0.1  40055              raw       8N    " + PublishedPortPath("COM5") +
                          "  cuse\n" + "COM6  127.0.0.1  40006              raw       8N    " +
                          PublishedPortPath("COM6") + "  pty\n");
  const auto bridges = ListedBridges(Brisko({"list", "--json"}));
  ASSERT_EQ(bridges.size(), 2U);
  EXPECT_EQ(bridges[0]["kind"], "cuse");
  EXPECT_EQ(bridges[1]["kind"], "pty");

  // With the bridges stopped, the kind is told from the store alone: behind the port's name in the
  // table and on a line of its own for a single bridge. A pty gets neither, which keeps its output
  // free of a word that says nothing new.
  ExpectWholeRuns({{"the stopped bridges",
                    {"status"},
                    Status(CliExit::HubNotStarted),
                    "The bridges are not running.\n\n"
                    "Port         State    Server           Name\n"
                    "COM5 (cuse)  stopped  127.0.0.1:40055\n"
                    "COM6         stopped  127.0.0.1:40006\n",
                    ""},
                   {"a CUSE port",
                    {"status", "COM5"},
                    Status(CliExit::HubNotStarted),
                    "COM5: stopped\nServer: 127.0.0.1:40055\nKind of port: cuse\n",
                    ""},
                   {"a pty, as before",
                    {"status", "COM6"},
                    Status(CliExit::HubNotStarted),
                    "COM6: stopped\nServer: 127.0.0.1:40006\n",
                    ""}},
                  [this](const Args& args) { return Brisko(args); });
}

TEST_F(BriskoTest, RefusesWhatTheEditorWouldNotTake) {
  // The edit rows need an existing bridge. Without it they would be refused because COM1 is
  // unknown, and not for the value under test.
  ASSERT_EQ(Brisko({"add", "COM1", "--server", "127.0.0.1", "--port", "40001"}).exitCode, 0);
  // Taken after the add and compared once after the loop, so that a write by any of the refused
  // commands is noticed.
  const std::string storeBefore = test::FileText(StoreFile());
  ForgetPairCalls();
  struct Case {
    const char* about;
    Args args;
    std::string err;
  };
  // The limits are tried one step beyond what is allowed: 22 characters where 21 fit, 60001 where
  // 60000 milliseconds is the most, and port 0 where 1 is the least. The words are matched exactly
  // as typed, so Ring and CUSE are refused although ring and cuse are accepted. The last two rows
  // are refused while the command line itself is parsed.
  const std::vector<Case> cases = {
      {"no such port",
       {"add", "COM21", "--server", "h", "--port", "1"},
       "'COM21' is not a port name: use COM1 to COM20"},
      {"no server", {"add", "COM2", "--port", "1"}, "--server is required"},
      {"a blank in the server",
       {"add", "COM2", "--server", "a b", "--port", "1"},
       "--server: 'a b' is not a valid server IP address"},
      {"a server longer than its field",
       {"add", "COM2", "--server", std::string(22, 'h'), "--port", "1"},
       "is longer than the 21 characters"},
      {"server port 0",
       {"add", "COM2", "--server", "h", "--port", "0"},
       "--port: '0' is not a valid server port: use 1 to 65535"},
      {"server port not a number",
       {"add", "COM2", "--server", "h", "--port", "x"},
       "brisko: --port: 'x' is not a whole number: use 1 to 65535\n"},
      {"a negative delay",
       {"edit", "COM1", "--rx-delay", "-5"},
       "brisko: --rx-delay: '-5' is outside what the hub honours: use 0 to 60000 milliseconds\n"},
      {"a delay beyond a minute",
       {"edit", "COM1", "--disconnect-delay", "999999999"},
       "brisko: --disconnect-delay: '999999999' is outside what the hub honours: use 0 to 60000 milliseconds\n"},
      {"a delay just beyond a minute",
       {"edit", "COM1", "--tx-delay", "60001"},
       "brisko: --tx-delay: '60001' is outside what the hub honours: use 0 to 60000 milliseconds\n"},
      {"a baud rate the editor does not offer",
       {"edit", "COM1", "--baud", "1000"},
       "--baud: '1000' is not one of the baud rates 300, 1200"},
      {"a connect word",
       {"edit", "COM1", "--connect", "rts"},
       "--connect: 'rts' is not one of dsr, cts, dcd, ring, always"},
      {"a connect word in capitals",
       {"edit", "COM1", "--connect", "Ring"},
       "--connect: 'Ring' is not one of dsr, cts, dcd, ring, always"},
      {"a delay", {"edit", "COM1", "--rx-delay", "1.5"}, "--rx-delay: '1.5' is not a whole number: use 0 to 60000"},
      {"emulation", {"edit", "COM1", "--emulate", "on"}, "--emulate: 'on' is neither yes nor no"},
      {"a name longer than its field",
       {"edit", "COM1", "--name", std::string(22, 'n')},
       "--name: '" + std::string(22, 'n') + "' is longer than the 21 characters"},
      {"a rename to no port", {"edit", "COM1", "--rename", "LPT1"}, "'LPT1' is not a port name"},
      {"a protocol", {"edit", "COM1", "--protocol", "telnet"}, "--protocol: 'telnet' is neither raw nor rfc2217"},
      {"a line format of 9 bits",
       {"edit", "COM1", "--line", "9N"},
       "--line: '9N' is not a line format: give the data bits (5 to 8) and the parity (N, O, E, M or S), as in 8N or "
       "7E"},
      {"a line format with stop bits", {"edit", "COM1", "--line", "7E1"}, "--line: '7E1' is not a line format"},
      {"a kind of port",
       {"edit", "COM1", "--device", "tty"},
       "brisko: --device: 'tty' is not a kind of port: use pty or cuse\n"},
      {"a kind of port in capitals", {"edit", "COM1", "--device", "CUSE"}, "--device: 'CUSE' is not a kind of port"},
      {"an unknown option",
       {"add", "COM2", "--server", "h", "--port", "1", "--parity", "even"},
       "brisko: The following arguments were not expected: even --parity\n"},
      {"no command", {}, "brisko: A subcommand is required\nbrisko: Run with --help for more information.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    const ProgramRun run = Brisko(c.args);
    EXPECT_EQ(run.exitCode, Status(CliExit::Refused));
    EXPECT_THAT(run.err, HasSubstr(c.err));
    // Messages can span several lines, as the last case does. Each line has to carry the program's
    // name, including those that the command-line parser wrote.
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) EXPECT_THAT(line, StartsWith("brisko: "));
  }
  // Counted since ForgetPairCalls() above: a refused value must be found before the port pair is
  // touched.
  EXPECT_THAT(PairCalls(), IsEmpty());
  EXPECT_EQ(test::FileText(StoreFile()), storeBefore);
}

TEST_F(BriskoTest, TakesNoMoreThanTenBridges) {
  // Adds COM1 to COM10 with the server ports 40001 to 40010. Each add must succeed, or the
  // eleventh would be refused for another reason than the count.
  for (int n = 1; n <= 10; ++n) {
    const ProgramRun run =
        Brisko({"add", "COM" + std::to_string(n), "--server", "127.0.0.1", "--port", std::to_string(40000 + n)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  // COM11 is a valid name, since names go up to COM20, so the number of bridges is the only thing
  // left to refuse here.
  const ProgramRun eleventh = Brisko({"add", "COM11", "--server", "127.0.0.1", "--port", "40011"});
  EXPECT_EQ(eleventh.exitCode, Status(CliExit::Refused));
  EXPECT_THAT(eleventh.err, HasSubstr("Unable to add the bridge: ten bridges are defined already."));
  // The ten calls are those of the ten adds: the eleventh was refused before it asked the tool for
  // a pair.
  EXPECT_EQ(PairCalls().size(), 10U);
}

TEST_F(BriskoTest, PortPairToolFailuresChangeNothing) {
  ASSERT_EQ(Brisko({"add", "COM1", "--server", "127.0.0.1", "--port", "40001"}).exitCode, 0);
  // The text of the store with COM1 in it. It must be the same after each failure, so the failed
  // remove may not drop COM1 and the failed adds may not leave a COM2.
  const std::string storeBefore = test::FileText(StoreFile());
  struct Case {
    const char* about;
    // The first line says how the fake tool ends and the lines after it are what it says. With
    // nullopt there is no tool to start.
    std::optional<std::string> behaviour;
    Args args;
    std::string err;
  };
  // The remove comes first: a failed install leaves its pair's change for the next command to finish.
  const std::vector<Case> cases = {
      {"remove exits 10",
       "exit 10",
       {"remove", "COM1", "--yes"},
       "Unable to remove COM port COM1: the port driver's tool ended with exit code 10.\n"
       "The bridge stays in the list."},
      {"install refused (port name in use)",
       "exit 12",
       {"add", "COM2", "--server", "h", "--port", "1"},
       "brisko: Unable to create COM port! The port may be in use.\nPlease try with another port number.\n"},
      {"install refused: the tool's own words become the reason line",
       "exit 11\nbrisko-pairs: cannot write /s/pairs.new: No space left on device",
       {"add", "COM2", "--server", "h", "--port", "1"},
       "brisko: Unable to create COM port! The port may be in use.\nPlease try with another port number.\n"
       "brisko: brisko-pairs: cannot write /s/pairs.new: No space left on device\n"},
      {"the last of the tool's words, with its control characters escaped",
       "exit 11\nbrisko-pairs: first\nbrisko-pairs: \x1b[2Jsecond",
       {"add", "COM2", "--server", "h", "--port", "1"},
       "Please try with another port number.\nbrisko: brisko-pairs: first\\x0Abrisko-pairs: \\x1B[2Jsecond\n"},
      {"install tool missing",
       std::nullopt,
       {"add", "COM2", "--server", "h", "--port", "1"},
       "Please try with another port number.\nbrisko: cannot start " + (stage_.driverDir() / kPairs).string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    Behave(kPairs, c.behaviour);
    const ProgramRun run = Brisko(c.args);
    // All the ways in which the tool can fail, a refusal, another exit code or a missing program,
    // come to the same exit status. The message tells them apart.
    EXPECT_EQ(run.exitCode, Status(CliExit::PortToolFailed));
    EXPECT_THAT(run.err, HasSubstr(c.err));
    EXPECT_EQ(test::FileText(StoreFile()), storeBefore);
  }
}

// The store is anyone's text: a name that would clear the screen is listed escaped.
TEST_F(BriskoTest, ListPrintsControlCharactersEscaped) {
  ASSERT_EQ(Brisko({"add", "COM1", "--server", "127.0.0.1", "--port", "40001"}).exitCode, 0);
  {
    // The name is written straight into the store, past brisko's command line. The inner scope
    // closes the store before brisko opens it in a process of its own.
    const auto store = OpenSettingsStore();
    store->WriteText("Bridges\\1", "Name", "\x1b[2J\x1b]0;owned\x07x");
    store->Commit();
  }
  const ProgramRun list = Brisko({"list"});
  ExpectEnd(list, 0, "");
  EXPECT_THAT(list.out, HasSubstr("  \\x1B[2J\\x1B]0;owned\\x07x  "));
  // Neither an escape nor a bell byte may come through as such. The check above proves that the
  // name was printed, this one that no raw copy of those bytes stands anywhere else in the output.
  EXPECT_EQ(list.out.find_first_of("\x1b\x07"), std::string::npos) << list.out;
}

// A private temp folder that a killed brisko left its copy of the store in:
// the next run removes it, and leaves nothing of its own.
TEST_F(BriskoTest, TheCopyOfTheStoreThatAKilledRunLeftIsSweptByTheNext) {
  ASSERT_EQ(Brisko({"add", "COM1", "--server", "127.0.0.1", "--port", "40001"}).exitCode, 0);
  // The run gets this folder as TMPDIR. It holds nothing but the planted leftover, so an empty
  // folder afterwards proves both that the leftover was swept and that the run removed its own
  // copy.
  const fs::path temp = stage_.root() / "tmp";
  const fs::path left = temp / "brisko-store-Kill9d";
  fs::create_directories(left);
  std::ofstream(left / "store.conf") << "[General]\n";
  const ProgramRun list = Brisko({"list"}, {}, {{"TMPDIR", temp.string()}});
  ExpectEnd(list, 0, "");
  // The path behind << is evaluated only when the check fails. The folder then has an entry, so
  // the iterator may be dereferenced.
  EXPECT_TRUE(fs::is_empty(temp)) << "left behind: " << fs::directory_iterator(temp)->path();
}

// A writer stopped with Ctrl-Z holds the writers' lock: a change waits for
// the bound (10 s), then says who holds it and what to do, and ends with 3.
TEST_F(BriskoTest, AChangeWaitsForAStoppedWriterOnlySoLongAndNamesIt) {
  ASSERT_EQ(Brisko({"add", "COM1", "--server", "127.0.0.1", "--port", "40001"}).exitCode, 0);
  const std::string lock = WritersLockPathOf(StoreFile().string());
  // From here to the end of the test another process holds the writers' lock and is stopped, so it
  // cannot release it. The first add had to come before this line, as it needs the lock itself.
  const test::StoppedLockHolder holder(lock);
  ProgramRun run;
  // The 60 seconds are the test's own guard and leave ample room above the 10 seconds that brisko
  // waits. Without them a wait without a bound would hang the whole test program.
  EXPECT_TRUE(holder.ReturnsWithin(
      [&] {
        run = Brisko({"add", "COM2", "--server", "127.0.0.1", "--port", "40002"});
      },
      std::chrono::seconds(60)))
      << "brisko waited for the stopped writer without a bound";
  EXPECT_EQ(run.exitCode, Status(CliExit::StoreFailed));
  // The whole message is compared. The holder is expected to show up under this test's own
  // executable, so its name is read from /proc/self/exe, and its state as stopped.
  EXPECT_EQ(run.err, "brisko: cannot lock " + lock + ": process " + std::to_string(holder.pid()) + " (" +
                         fs::read_symlink("/proc/self/exe").string() +
                         ", stopped) has held it for over 10 s; if that program is stopped, continue it (fg) or end "
                         "it, then try again\n");
  // The one call is that of the first add. The second must give up on the lock before it asks the
  // tool to change a pair.
  EXPECT_THAT(PairCalls(), ::testing::SizeIs(1)) << "the pair was changed without the lock";
}

TEST_F(BriskoTest, UnreadableStoreIsReportedAndNeverWrittenOver) {
  using std::string_literals::operator""s;
  // The suffix s makes a std::string of the whole literal. Taken as a plain character pointer, the
  // text would end at the zero byte in its middle.
  const std::string garbage = "these are not settings\n\177ELF\x02\x00\xff\n"s;
  struct Case {
    const char* about;
    std::string store;
    std::string err;
  };
  // The first store opens as a settings file but holds a value that cannot be read as a port,
  // while the second cannot be opened as one. The two fail at different points and with different
  // messages, yet a command may neither change the file nor go on with a part of it.
  const std::vector<Case> cases = {
      // Slot 1 reads; slot 2's port is a list, not a text: the load stops there.
      {"a value of another kind", "[Bridges]\n1\\Port=40001\n1\\COM=COM1\n2\\Port=1, 2\n2\\COM=COM2\n",
       "brisko: Invalid data type for 'Port'\n"},
      {"no settings file at all", garbage,
       "brisko: cannot open the bridge store \"" + StoreFile().string() +
           "\": it is not a valid settings file; correct it or move it away\n"},
  };
  // A hub that could run is staged, so that a start which went on in spite of the store would
  // leave a recorded call.
  Behave(kHub, "run");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    // No brisko command has run in this test yet, so the folder of the store may not exist and the
    // stream could not create the file.
    fs::create_directories(StoreFile().parent_path());
    std::ofstream(StoreFile(), std::ios::binary) << c.store;
    const std::string storeBefore = test::FileText(StoreFile());
    // One command of each sort: two that need a bridge, one that needs none, one that only reads
    // and one that starts the hub. All must give the same message and print nothing on stdout.
    for (const Args& args : {Args{"list"}, Args{"add", "COM3", "--server", "h", "--port", "1"},
                             Args{"edit", "COM1", "--port", "2"}, Args{"remove", "COM1", "--yes"}, Args{"start"}}) {
      SCOPED_TRACE(args.front());
      const ProgramRun run = Brisko(args);
      EXPECT_EQ(run.exitCode, Status(CliExit::StoreFailed));
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(run.out, "");
    }
    // Whether the bridges run can be told without the store, so status still prints that line. Its
    // exit status tells of the store, not of the stopped hub.
    const ProgramRun status = Brisko({"status"});
    EXPECT_EQ(status.exitCode, Status(CliExit::StoreFailed));
    EXPECT_EQ(status.out, "The bridges are not running.\n");
    EXPECT_THAT(PairCalls(), IsEmpty());
    EXPECT_THAT(stage_.Calls(kHub), IsEmpty());
    // Compared inside the loop, since the next case writes another text into the file.
    EXPECT_EQ(test::FileText(StoreFile()), storeBefore);
  }
}

TEST_F(BriskoTest, StartStatusStopWithTheirExitStatuses) {
  AddWorkedExample();
  Behave(kHub, "serve");
  // The state moves from step to step: the add is refused because the start above it succeeded,
  // and the last stop finds no hub. Stopping nothing is a success, while asking for the status of
  // nothing ends with HubNotStarted.
  const std::vector<Step> steps = {
      {"status before any start", {"status"}, Status(CliExit::HubNotStarted), ""},
      {"start", {"start"}, 0, ""},
      {"status while running", {"status"}, 0, ""},
      {"add is refused while running",
       {"add", "COM7", "--server", "h", "--port", "1"},
       Status(CliExit::Refused),
       "The bridges are running. Stop them before you add, edit or delete a bridge."},
      {"stop", {"stop"}, 0, ""},
      {"status after the stop", {"status"}, Status(CliExit::HubNotStarted), ""},
      {"stop with no hub", {"stop"}, 0, ""},
  };
  // The hub is a child of this process, so once stop has ended it, it stays a zombie until it is
  // reaped. Reaping after each command keeps it from lingering into the next status or stop.
  RunSteps(steps, [this](const Args& args) {
    ProgramRun run = Brisko(args);
    ReapEndedHubs();
    return run;
  });
  // The two calls are the installs from AddWorkedExample(). The add that was refused while the hub
  // ran adds none.
  EXPECT_THAT(PairCalls(), ::testing::SizeIs(2)) << "the refused changes ran the tool";
  ASSERT_EQ(stage_.Calls(kHub).size(), 1U);
  const test::ToolCall hub = stage_.Calls(kHub).front();
  // The stored text is split by the program's own rules before it is compared with the arguments
  // that reached the hub. What is stored and what was run must be the same command, as a later
  // start --foreground runs the stored one.
  EXPECT_EQ(hub.args, SplitCommandLine(StoredCommand()));
  // The hub is started in the folder that holds the tools, not in the folder where the user typed
  // the command.
  EXPECT_EQ(hub.cwd, stage_.driverDir().string());
  EXPECT_EQ(StoredCommand(), kWorkedExampleCommand) << "brisko stores the manager's command for the same bridges";
}

TEST_F(BriskoTest, StatusListsTheBridgesAndTellsWhetherTheyRun) {
  AddWorkedExample();
  Behave(kHub, "serve");
  const ProgramRun stopped = Brisko({"status", "--json"});
  EXPECT_EQ(stopped.exitCode, Status(CliExit::HubNotStarted));
  const auto before = nlohmann::json::parse(stopped.out);
  EXPECT_EQ(before["running"], false);
  ASSERT_EQ(before["bridges"].size(), 2U);
  // Port order, not the order of adding: COM5 was added first and still comes second.
  EXPECT_EQ(before["bridges"][0]["port"], "COM3");
  EXPECT_EQ(before["bridges"][1]["path"], PublishedPortPath("COM5"));

  ASSERT_EQ(Brisko({"start"}).exitCode, 0);
  const ProgramRun running = Brisko({"status"});
  EXPECT_EQ(running.exitCode, 0);
  EXPECT_THAT(running.out, AllOf(HasSubstr("The bridges are running."), HasSubstr(PublishedPortPath("COM3"))));
}

// What a hub serving the worked example's bridges says of them: COM3 connected
// with traffic, COM5 in `com5` (retrying from 2.5 s on where that applies).
StatusDocument LiveExample(BridgeState com5) {
  using namespace std::chrono_literals;
  // The times that the expectations show derive from this one: the hub started at 09:50:00, COM3
  // connected at 09:50:01, and COM5's last error came at 09:50:02.
  const StatusTime started = test::DecemberSixteenth(9, 50, 0);
  BridgeStatus connected =
      test::LiveBridge("COM3", PublishedPortPath("COM3"), "10.1.1.21", 9761, BridgeState::Connected);
  connected.since = started + 1s;
  connected.toServer = {10, 10, 0, {}};
  connected.toPort = {7, 7, 0, {}};
  connected.holders = {{4321, "picocom"}};
  BridgeStatus other = test::LiveBridge("COM5", PublishedPortPath("COM5"), "10.1.1.20", 9761, com5);
  // A time to the next try is set just for the three states that wait for one. The 2.5 seconds are
  // shown as 3 s.
  if (com5 == BridgeState::Retrying || com5 == BridgeState::HostNotFound || com5 == BridgeState::Refused)
    other.retryIn = 2500ms;
  // Three failed connects, which the tables show as "3 connect failed" under the bytes dropped on
  // the way to the server.
  other.toServer.dropped.connectFailed = 3;
  other.lastError = StatusError{"Connection refused", started + 2s};
  return {HubSummary{4242, started}, {connected, other}};
}

// Puts a fake hub behind the status socket, so that a test can choose which document brisko
// receives. No hub process runs here. That separates the two sources of status: a valid document
// counts as a running hub, while an unreadable one leaves the bridges stopped. The stored bridges
// are those of the worked example, COM3 and COM5.
class BriskoLiveStatusTest : public BriskoTest {
 protected:
  BriskoLiveStatusTest() { AddWorkedExample(); }

  // Clock times are shown in the local zone: the expectations are written for UTC.
  ProgramRun BriskoInUtc(const Args& args, const RunOptions& options = {}) const {
    return Brisko(args, options, {{"TZ", "UTC"}});
  }

  // brisko's environment in UTC, on a terminal.
  std::vector<std::string> TerminalEnvironment() const {
    // Assigning with [] replaces a value that the stage may have set, unlike the insert in
    // Brisko(). TERM is needed by the program that draws on the screen.
    std::map<std::string, std::string> environment = stage_.Environment();
    environment["TZ"] = "UTC";
    environment["TERM"] = "xterm";
    return test::WindowlessEnvironment(environment);
  }

  // Created after the base class, whose constructor applies the staged environment, and before the
  // body above adds the bridges. The socket's path is therefore worked out with the staged folders
  // in place.
  test::FakeStatusHub hub_{StatusSocketPath()};
};

// The cells of a table's line: they hold no two blanks in a row, the columns are two or more apart.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t gap = line.find("  "); gap != std::string::npos; gap = line.find("  ", start)) {
    cells.push_back(line.substr(start, gap - start));
    start = line.find_first_not_of(' ', gap);
  }
  // The text after the last gap, or the whole line when it has no gap.
  cells.push_back(line.substr(start));
  return cells;
}

TEST_F(BriskoLiveStatusTest, TableShowsEachBridgesLiveStateThroughTheStates) {
  // COM5 is in a state that has a time to the next try, so one table shows both a connected and a
  // waiting bridge. The two paths have the stage's length but stand in the last column, so no
  // other column moves with them.
  hub_.Serve(LiveExample(BridgeState::HostNotFound));
  const ProgramRun run = BriskoInUtc({"status", "--wide"});
  EXPECT_EQ(run.exitCode, 0) << "a hub that answers runs";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "The bridges are running.\n"
            "Hub 4242, started 09:50:00\n"
            "\n"
            "Port  State                          Server          To server  To port  Dropped                      "
            "Program         Last error                     Path\n"
            "COM3  connected since 09:50:01       10.1.1.21:9761  10         7        none                         "
            "picocom (4321)  -                              " +
                PublishedPortPath("COM3") +
                "\n"
                "COM5  host not found (retry in 3 s)  10.1.1.20:9761  0          0        to server: 3 connect failed  "
                "-               Connection refused (09:50:02)  " +
                PublishedPortPath("COM5") + "\n");

  // The remaining states, each with the words expected for it. The last entry is Connected without
  // a time, since LiveExample() sets `since` for COM3 alone, and so shows as plain "connected".
  const std::array<std::pair<BridgeState, const char*>, 5> states = {{
      {BridgeState::Waiting, "waiting for a program"},
      {BridgeState::Connecting, "connecting"},
      {BridgeState::Retrying, "retrying in 3 s"},
      {BridgeState::Refused, "refused (retry in 3 s)"},
      {BridgeState::Connected, "connected"},
  }};
  for (const auto& [state, words] : states) {
    SCOPED_TRACE(words);
    hub_.Serve(LiveExample(state));
    const ProgramRun again = BriskoInUtc({"status", "--wide"});
    EXPECT_EQ(again.exitCode, 0);
    // Searching backwards from size - 2 passes over the newline that ends the output. For "a\nb\n"
    // the search starts at index 2, finds the newline at 1, and the last line starts at 2. The
    // next statement drops the newline that is still at its end.
    const std::string lastLine = again.out.substr(again.out.rfind('\n', again.out.size() - 2) + 1);
    EXPECT_THAT(Cells(lastLine.substr(0, lastLine.size() - 1)),
                ElementsAre("COM5", words, "10.1.1.20:9761", "0", "0", "to server: 3 connect failed", "-",
                            "Connection refused (09:50:02)", PublishedPortPath("COM5")));
  }
}

TEST_F(BriskoLiveStatusTest, JsonHoldsTheHubsDocumentBesideTheStoredBridges) {
  hub_.Serve(LiveExample(BridgeState::HostNotFound));
  const ProgramRun run = BriskoInUtc({"status", "--json"});
  EXPECT_EQ(run.exitCode, 0);
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["running"], true);
  // The stored bridges keep their own list, with index 1 being COM5. The hub's document stands
  // beside it under "status" and does not replace it.
  EXPECT_EQ(json["bridges"][1]["serverIp"], "10.1.1.20") << "what status --json printed before stays";
  // Compared as parsed JSON, so neither the order of the keys nor the spacing matters. Any value
  // that brisko dropped or changed on the way does.
  EXPECT_EQ(json["status"], nlohmann::json::parse(ToJson(LiveExample(BridgeState::HostNotFound))));
  EXPECT_EQ(json["status"]["bridges"][1]["state"], "host-not-found");
}

TEST_F(BriskoLiveStatusTest, AnAnswerThatIsNoDocumentIsSaidAndTheStoredBridgesShown) {
  // The socket answers, but not with a document. An answer alone must not count as a running hub:
  // brisko says what is wrong on stderr, and falls back to the store for the table.
  hub_.Answer("garbage\n");
  const ProgramRun run = BriskoInUtc({"status"});
  EXPECT_EQ(run.exitCode, Status(CliExit::HubNotStarted)) << "no hub process runs";
  EXPECT_EQ(run.err, "brisko: No live status: status document: is not JSON (at byte 1)\n");
  EXPECT_EQ(run.out,
            "The bridges are not running.\n\n"
            "Port  State    Server          Name\n"
            "COM3  stopped  10.1.1.21:9761\n"
            "COM5  stopped  10.1.1.20:9761\n")
      << "stopped, without the paths of ports that do not exist";
  const ProgramRun json = BriskoInUtc({"status", "--json"});
  EXPECT_EQ(json.exitCode, Status(CliExit::HubNotStarted));
  EXPECT_EQ(nlohmann::json::parse(json.out)["status"], nullptr);
}

TEST_F(BriskoLiveStatusTest, WatchShowsEachRefreshUntilInterrupted) {
  hub_.Serve(LiveExample(BridgeState::Connecting));
  const fs::path out = stage_.root() / "out";
  // Reads the file that the program's output goes to while the program still runs. The test can
  // thus wait for a certain text to appear instead of sleeping for a fixed time.
  const auto shown = [&out](const std::string& text) { return test::FileText(out).find(text) != std::string::npos; };
  RunOptions options;
  // Called with the process id once brisko has started. It changes the document while brisko
  // watches and then interrupts it, as a watch has no end of its own. The EXPECTs let it go on to
  // the signal when a text does not come, so a failure does not leave brisko running.
  options.onStarted = [&](pid_t pid) {
    EXPECT_TRUE(WaitUntil([&] { return shown("COM5  connecting"); })) << test::FileText(out);
    hub_.Serve(LiveExample(BridgeState::Refused));
    EXPECT_TRUE(WaitUntil([&] { return shown("COM5  refused "); })) << test::FileText(out);
    ::kill(pid, SIGINT);
  };
  const ProgramRun run = BriskoInUtc({"status", "--watch"}, options);
  // A process that a signal ended is reported as the negative signal number. The watch is meant to
  // end by SIGINT itself, not with an exit status.
  EXPECT_EQ(run.exitCode, -SIGINT);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no terminal, no cursor movement";
  EXPECT_THAT(run.out, HasSubstr("\n\nThe bridges are running.\n")) << "the refreshes follow each other";
  // A watch has to ask the hub anew for a later state. One connection would mean that the first
  // answer was shown twice.
  EXPECT_GE(hub_.Connections(), 2);
}

// Four bridges in four states, with long names and counts, and one that the hub left out.
StatusDocument FourBridges() {
  using namespace std::chrono_literals;
  StatusDocument document = LiveExample(BridgeState::HostNotFound);
  document.bridges[0].device = "/dev/pts/9";
  // 123456789 bytes ÷ 1048576 is about 117.74, shown in the brief table as 117.7 MiB.
  document.bridges[1].toServer.delivered = 123456789;
  BridgeStatus waiting =
      test::LiveBridge("COM6", PublishedPortPath("COM6"), "scale.example", 4001, BridgeState::Waiting);
  // The address contains colons, so the table has to put it in brackets to keep the port apart:
  // [fd00::17]:2217.
  BridgeStatus refused = test::LiveBridge("COM10", PublishedPortPath("COM10"), "fd00::17", 2217, BridgeState::Refused);
  refused.protocol = BridgeProtocol::Rfc2217;
  refused.retryIn = 9000ms;
  // 5000000000 bytes ÷ 1073741824 is about 4.66, shown as 4.7 GiB.
  refused.toPort.delivered = 5000000000;
  // Two programs hold the port. The brief table names the first and counts the rest, which gives
  // "python3 +1".
  refused.holders = {{77, "python3"}, {78, "tio"}};
  document.bridges.push_back(waiting);
  document.bridges.push_back(refused);
  // A bridge left out has a reason instead of counts and a state. Its text contains the staged
  // path, so its length varies with the folder in which the tests run.
  document.leftOut = {{4, "COM7", "cannot publish " + PublishedPortPath("COM7") + ": something else is there"}};
  return document;
}

// The brief table of FourBridges() as it fits 80 columns: the reason of the
// bridge left out runs on over the columns and is cut at the 80th.
std::vector<std::string> FourBridgesBrief() {
  // The path's length decides whether this line fits. One longer than 80 is expected as its first
  // 79 characters and "~", together exactly 80; a shorter one stands whole.
  const std::string leftOut =
      "COM7   left out: cannot publish " + PublishedPortPath("COM7") + ": something else is there";
  return {
      "Port   State                  Server              To server  To port  Program",
      "COM3   connected              10.1.1.21:9761      10         7        picocom",
      "COM5   host not found         10.1.1.20:9761      117.7 MiB  0        -",
      "COM6   waiting for a program  scale.example:4001  0          0        -",
      "COM10  refused                [fd00::17]:2217     0          4.7 GiB  python3 +1",
      leftOut.size() > 80 ? leftOut.substr(0, 79) + "~" : leftOut,
  };
}

// Joins the rows into the text that a program prints, with a newline after the last row too.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_F(BriskoLiveStatusTest, BriefTableFitsEightyColumnsAndNamesEveryBridge) {
  hub_.Serve(FourBridges());
  const ProgramRun run = BriskoInUtc({"status"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // Compares the whole output, so a line that is missing, or a sixth column that no longer fits,
  // is noticed. The program writes to a file here and the table is brief all the same.
  EXPECT_EQ(run.out, "The bridges are running.\nHub 4242, started 09:50:00\n\n" + Lines(FourBridgesBrief()));

  // The wide table is not cut to a width. The reason is followed by the "-" of an empty cell,
  // which proves that it ended by itself and not at an edge.
  const ProgramRun wide = BriskoInUtc({"status", "--wide"});
  EXPECT_THAT(wide.out, HasSubstr("\nCOM7   left out: cannot publish " + PublishedPortPath("COM7") +
                                  ": something else is there  -  "))
      << "the whole table tells the whole reason";

  StatusDocument hostile = FourBridges();
  // Replaces COM3's holder by a program with an escape byte in its name. COM3 is used because the
  // third command asks for that bridge alone.
  hostile.bridges[0].holders = {{66, "a\x1b[2Jb"}};
  hub_.Serve(hostile);
  // The three forms of status print a program's name in different layouts, so the escaping is
  // checked in each of them.
  for (const Args& args : {Args{"status"}, Args{"status", "--wide"}, Args{"status", "COM3"}}) {
    const ProgramRun escaped = BriskoInUtc(args);
    EXPECT_THAT(escaped.out, HasSubstr("a\\x1B[2Jb")) << "a program's name cannot clear the terminal";
    EXPECT_EQ(escaped.out.find('\x1b'), std::string::npos);
  }
}

TEST_F(BriskoLiveStatusTest, OneBridgesStatusTellsEveryFactWithItsPathAndDevice) {
  hub_.Serve(FourBridges());
  // The port may be typed in lower case and is answered in capitals. A bridge that the hub left
  // out is still a known bridge, so asking for it succeeds and gives the reason in place of the
  // facts, while an unknown one is refused with nothing on stdout.
  const std::vector<WholeRun> rows = {
      {"a bridge that runs",
       {"status", "com3"},
       0,
       "COM3: connected since 09:50:01\n"
       "Server: 10.1.1.21:9761\n"
       "Bytes: 10 to the server, 7 to the port\n"
       "Dropped: none\n"
       "Program: picocom (4321)\n"
       "Last error: -\n"
       "Path: " +
           PublishedPortPath("COM3") +
           "\n"
           "Device: /dev/pts/9\n",
       ""},
      {"a bridge left out",
       {"status", "COM7"},
       0,
       "COM7: left out: cannot publish " + PublishedPortPath("COM7") + ": something else is there\n",
       ""},
      {"no such bridge",
       {"status", "COM9"},
       Status(CliExit::Refused),
       "",
       "brisko: there is no bridge COM9; \"brisko list\" shows the bridges\n"},
  };
  ExpectWholeRuns(rows, [this](const Args& args) { return BriskoInUtc(args); });
}

// The hub does not know the kind of port: the stored bridge tells it, in
// the tables and the facts, for a CUSE port only.
TEST_F(BriskoLiveStatusTest, ACusePortIsSaidSoFromTheStore) {
  // Changes the stored bridge alone. The document served next is the same as in the other tests
  // and says nothing of CUSE, so the word can come from no place but the store.
  ASSERT_EQ(Brisko({"edit", "COM5", "--device", "cuse"}).exitCode, 0);
  hub_.Serve(FourBridges());
  // Returns the first line that begins with `start`, without its newline, or "" when there is
  // none. The newline put before the text ties the match to a line's beginning, so a port named
  // within another line does not count. The first line of the output has none before it and cannot
  // be found this way.
  const auto lineOf = [](const std::string& out, const std::string& start) {
    const std::size_t at = out.find("\n" + start);
    return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  };
  const ProgramRun brief = BriskoInUtc({"status"});
  EXPECT_EQ(brief.exitCode, 0);
  EXPECT_THAT(Cells(lineOf(brief.out, "COM5")),
              ElementsAre("COM5 (cuse)", "host not found", "10.1.1.20:9761", "117.7 MiB", "0", "-"));
  EXPECT_EQ(Cells(lineOf(brief.out, "COM3")).front(), "COM3");
  const ProgramRun wide = BriskoInUtc({"status", "--wide"});
  EXPECT_EQ(Cells(lineOf(wide.out, "COM5")).front(), "COM5 (cuse)");
  EXPECT_EQ(Cells(lineOf(wide.out, "COM3")).front(), "COM3");
  const ProgramRun one = BriskoInUtc({"status", "COM5"});
  EXPECT_EQ(one.exitCode, 0);
  EXPECT_THAT(one.out, AllOf(StartsWith("COM5: host not found"), HasSubstr("\nKind of port: cuse\n")));
  // COM5 has no device in the served document, so its line is empty after the colon. Taking the
  // text from there to the end shows that the kind comes last and that nothing follows it.
  EXPECT_EQ(one.out.substr(one.out.rfind("\nDevice: ")), "\nDevice: \nKind of port: cuse\n") << "after the hub's facts";
  const ProgramRun json = BriskoInUtc({"status", "--json"});
  EXPECT_EQ(nlohmann::json::parse(json.out)["bridges"][1]["kind"], "cuse");
}

TEST(TextColumns, FitAWidthByNarrowingTheWidestColumnsFirst) {
  using Lines = std::vector<std::vector<std::string>>;
  // The last row has two cells where the others have three. Its long text may run on over the
  // third column, and it does not widen the State column, whose width of 14 comes from "host not
  // found".
  const Lines table = {{"Port", "State", "Server"},
                       {"COM1", "host not found", "scale.factory.example:4001"},
                       {"COM2", "left out: a reason that runs on over the columns"}};
  struct Row {
    const char* about;
    // The most characters that a line may take. With nullopt the columns are as wide as their
    // cells need.
    std::optional<std::size_t> width;
    std::string text;
  };
  // Unbounded, the columns take 4 + 14 + 26 characters and two gaps of 2, so 48. For 40 the widest
  // shrinks from 26 to 18. For 30 the second and third share the 22 that are left, 11 each. For 12
  // even columns of 4 would need 16, so they stay at that and each line is cut to 11 characters
  // and "~".
  const std::vector<Row> rows = {
      {"as wide as it takes", std::nullopt,
       "Port  State           Server\n"
       "COM1  host not found  scale.factory.example:4001\n"
       "COM2  left out: a reason that runs on over the columns\n"},
      {"the widest column gives way", 40,
       "Port  State           Server\n"
       "COM1  host not found  scale.factory.exa~\n"
       "COM2  left out: a reason that runs on o~\n"},
      {"then the next as well", 30,
       "Port  State        Server\n"
       "COM1  host not f~  scale.fact~\n"
       "COM2  left out: a reason that~\n"},
      {"narrower than columns of 4 can be: the lines are cut", 12,
       "Port  Sta~ ~\n"
       "COM1  hos~ ~\n"
       "COM2  left ~\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.about);
    std::ostringstream out;
    cli::WriteColumns(out, table, row.width);
    EXPECT_EQ(out.str(), row.text);
  }
  std::ostringstream trimmed;
  // The umlaut takes two bytes in UTF-8 but one place on the screen. COM1 has an empty second
  // cell, and its line must end right after the name instead of being filled up with blanks.
  cli::WriteColumns(trimmed, {{"Port", "Name"}, {"COM1", ""}, {"COM2", "Gerät"}}, 20);
  EXPECT_EQ(trimmed.str(), "Port  Name\nCOM1\nCOM2  Gerät\n") << "no blanks at the end; characters, not bytes";
}

// brisko on the screen of a terminal of 80 columns by 24 rows: a tmux server
// of its own (its socket in the stage), without a status line, that keeps
// a pane whose program ended, without a word of its own.
class TerminalScreen {
 public:
  // Programs run in `environment`; tmux keeps its files in `root`.
  TerminalScreen(std::vector<std::string> environment, fs::path root)
      : environment_(std::move(environment)), root_(std::move(root)) {
    // Written before the first call of tmux, which reads it as its server starts. Keeping the pane
    // after its program has ended lets a test read what a short command printed. Without the
    // status line all 24 rows belong to the program.
    std::ofstream(root_ / "tmux.conf") << "set -g remain-on-exit on\nset -g remain-on-exit-format ''\n"
                                          "set -g status off\n";
  }
  // Ends the server and with it the program in the pane, so a watch that still runs does not
  // outlive the test. Copying is ruled out below, as the end of one copy would end the other's
  // server.
  ~TerminalScreen() { Tmux({"kill-server"}); }
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Runs `command` in the screen's one pane.
  void Run(const Args& command) const {
    // Detached, as the test has no terminal to attach. The size is given here because no client is
    // there to give it.
    Args args = {"new-session", "-d", "-x", "80", "-y", "24", "-s", "brisko"};
    args.insert(args.end(), command.begin(), command.end());
    const ProgramRun run = Tmux(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }

  // The rows that scrolled off the screen (history_size of them), then the screen's 24.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    // -p prints the rows to stdout, and -S - starts at the beginning of the history instead of the
    // top of the screen. Rows that scrolled away are thus part of the result, and a screen that
    // was meant to be redrawn in place would show up too long.
    std::istringstream text(Tmux({"capture-pane", "-p", "-S", "-", "-t", "brisko"}).out);
    for (std::string row; std::getline(text, row);) rows.push_back(row);
    return rows;
  }

  // A value of the pane, as tmux names it: "pane_dead", "history_size".
  std::string Pane(const std::string& name) const {
    std::string value = Tmux({"display-message", "-p", "-t", "brisko", "#{" + name + "}"}).out;
    // The value is printed with a newline, which is cut off: "1\n" becomes "1". If there is no
    // newline, find() gives npos and the whole text is kept.
    return value.substr(0, value.find('\n'));
  }

 private:
  ProgramRun Tmux(const Args& args) const {
    // A socket and a configuration file of its own keep the screen apart from any tmux server and
    // settings of the user who runs the tests.
    Args all = {"-S", (root_ / "tmux.socket").string(), "-f", (root_ / "tmux.conf").string()};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProgram("/usr/bin/tmux", all, environment_, root_);
  }

  std::vector<std::string> environment_;
  fs::path root_;
};

// The rows from the first, with the blank ones at the end left out.
std::vector<std::string> Shown(std::vector<std::string> rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

TEST_F(BriskoLiveStatusTest, StatusFitsAnEightyColumnTerminalAndWatchRedrawsInPlace) {
  hub_.Serve(FourBridges());
  // Indices 0 to 2 are the heading and its blank line and 3 is the table's header. The bridges
  // follow as COM3 at 4, COM5 at 5, COM6 at 6, COM10 at 7, and the left-out COM7 last. The
  // replacements below use these positions.
  std::vector<std::string> expected = {"The bridges are running.", "Hub 4242, started 09:50:00", ""};
  for (const std::string& line : FourBridgesBrief()) expected.push_back(line);
  {
    // The scope ends this screen before the next one starts. Both use the same socket and the same
    // session name in the stage's folder.
    const TerminalScreen screen(TerminalEnvironment(), stage_.root());
    screen.Run({brisko_.string(), "status"});
    // Waits for the end of the program, so that the rows are read when its output is complete.
    ASSERT_TRUE(WaitUntil([&] { return screen.Pane("pane_dead") == "1"; }));
    EXPECT_EQ(Shown(screen.Rows()), expected) << "a line per bridge, none wrapped";
  }

  const TerminalScreen screen(TerminalEnvironment(), stage_.root());
  screen.Run({brisko_.string(), "status", "--watch"});
  ASSERT_TRUE(WaitUntil([&] { return Shown(screen.Rows()) == expected; })) << testing::PrintToString(screen.Rows());
  StatusDocument later = FourBridges();
  // The second document makes the output shorter in both directions. COM3 and COM10 lose their
  // programs, COM5 gets a shorter state, and COM7's line goes altogether. If the watch merely
  // wrote over the old text, remains of it would stay on the screen.
  later.bridges[0].holders.clear();
  later.bridges[1].state = BridgeState::Connected;
  later.bridges[3].holders.clear();
  later.leftOut.clear();
  hub_.Serve(later);
  expected[4] = "COM3   connected              10.1.1.21:9761      10         7        -";
  expected[5] = "COM5   connected              10.1.1.20:9761      117.7 MiB  0        -";
  expected[7] = "COM10  refused                [fd00::17]:2217     0          4.7 GiB  -";
  // Drops the line of COM7, which the second document no longer leaves out.
  expected.pop_back();
  EXPECT_TRUE(WaitUntil([&] { return Shown(screen.Rows()) == expected; }))
      << "the new states in place, the rest of a shorter line and the lines below erased: "
      << testing::PrintToString(screen.Rows());
  // A watch that printed the table again below the old one would sooner or later push rows into
  // the history.
  EXPECT_EQ(screen.Pane("history_size"), "0") << "nothing scrolled off the screen";
  EXPECT_EQ(screen.Pane("pane_dead"), "0") << "it watches until interrupted";
}

// The keys that the JSON section of brisko(1) documents, as "status.bridges[].port".
std::set<std::string> DocumentedKeys() {
  // Reads the page's source. If it could not be opened, the set would stay empty and the test
  // would report all the keys of the output as undocumented.
  std::ifstream page(BRISKO_MAN_PAGE);
  std::set<std::string> keys;
  bool inSection = false;
  std::string before;
  // The loop's last part keeps the previous line. A key is a ".B " line right after a .TP or .TQ,
  // and other bold lines in the section are text, not keys.
  for (std::string line; std::getline(page, line); before = line) {
    // A heading turns the section on or off, so the keys end at the next .SH line.
    if (line.starts_with(".SH ")) inSection = line == ".SH JSON";
    if (inSection && (before == ".TP" || before == ".TQ") && line.starts_with(".B ")) keys.insert(line.substr(3));
  }
  return keys;
}

// Every key path of `json` under `where`: an array's items as "[]" (the
// array itself is told by its items' keys); the
// members of "remote" are the server's names, not keys of ours. "to_port"
// holds the keys of "to_server", which the page gives once.
void AddKeys(const nlohmann::json& json, const std::string& where, std::set<std::string>& keys) {
  // The items share one path, so a list of four bridges gives each key once. A key that only one
  // of the items has is still found, which is why the test fills the optional fields in a single
  // bridge.
  if (json.is_array()) {
    for (const auto& item : json) AddKeys(item, where + "[]", keys);
    return;
  }
  if (!json.is_object() || where.ends_with(".remote")) return;
  for (const auto& [key, value] : json.items()) {
    std::string path = where;
    // No dot stands before a key at the top, where `where` is empty: "status" and not ".status".
    if (!path.empty()) path += ".";
    path += key;
    if (!value.is_array()) keys.insert(path);
    // The counters of both directions have the same keys. Descending into to_port under the name
    // of to_server folds them into one set, while the key to_port itself was already added above.
    AddKeys(value, path == "status.bridges[].to_port" ? "status.bridges[].to_server" : path, keys);
  }
}

TEST_F(BriskoLiveStatusTest, JsonHasEveryKeyThatTheManPageDocumentsAndNoOther) {
  StatusDocument document = FourBridges();
  // Fills the fields that a plain document leaves out, so that their keys appear in the output.
  // Without them the page would seem to describe keys that do not exist.
  document.bridges[3].remote = std::vector<RemoteValue>{{"baud", "9600"}, {"cts", "true"}};
  document.bridges[3].serverWords = "Port already in use";
  document.bridges[3].hint = "the server does not speak RFC 2217: use --protocol raw";
  hub_.Serve(document);
  const ProgramRun status = BriskoInUtc({"status", "--json"});
  const ProgramRun list = BriskoInUtc({"list", "--json"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  ASSERT_EQ(list.exitCode, 0) << list.err;
  std::set<std::string> keys;
  AddKeys(nlohmann::json::parse(status.out), "", keys);
  std::set<std::string> listed;
  // list prints a bare array. Starting at "bridges" turns its items into "bridges[].port" and the
  // like, the same paths that status gives its own list.
  AddKeys(nlohmann::json::parse(list.out), "bridges", listed);
  // includes() and set_difference() need sorted input, which std::set provides.
  EXPECT_TRUE(std::ranges::includes(keys, listed)) << "list --json is the array of status --json's bridges";
  const std::set<std::string> documented = DocumentedKeys();
  std::vector<std::string> undocumented;
  // The difference is taken in both directions: first what the output has and the page lacks, then
  // the reverse. A key renamed on one side shows up in both lists.
  std::ranges::set_difference(keys, documented, std::back_inserter(undocumented));
  EXPECT_THAT(undocumented, IsEmpty()) << "keys of the output that the page does not describe";
  std::vector<std::string> missing;
  std::ranges::set_difference(documented, keys, std::back_inserter(missing));
  EXPECT_THAT(missing, IsEmpty()) << "keys that the page describes and the output lacks";
}

TEST_F(BriskoTest, StoppedBridgesShowAsStoppedWithoutPaths) {
  AddWorkedExample();
  const ProgramRun table = Brisko({"status"});
  EXPECT_EQ(table.exitCode, Status(CliExit::HubNotStarted));
  // No Path column appears while the bridges are stopped. Both bridges were added without a name,
  // so their lines end after the server, with no blanks behind it.
  EXPECT_EQ(table.out,
            "The bridges are not running.\n\n"
            "Port  State    Server          Name\n"
            "COM3  stopped  10.1.1.21:9761\n"
            "COM5  stopped  10.1.1.20:9761\n");
  const ProgramRun one = Brisko({"status", "COM5"});
  EXPECT_EQ(one.exitCode, Status(CliExit::HubNotStarted));
  EXPECT_EQ(one.out, "COM5: stopped\nServer: 10.1.1.20:9761\n");
}

// A server typed in brackets is kept as typed: shown bracketed once.
TEST_F(BriskoTest, AStoppedIPv6ServerTypedInBracketsIsBracketedOnce) {
  ASSERT_EQ(Brisko({"add", "COM7", "--server", "[::1]", "--port", "7000"}).exitCode, 0);
  const ProgramRun one = Brisko({"status", "COM7"});
  EXPECT_EQ(one.out, "COM7: stopped\nServer: [::1]:7000\n");
  // The table and the single bridge's facts join the server and the port separately, so both are
  // checked for a second pair of brackets.
  EXPECT_THAT(Brisko({"status"}).out, HasSubstr("COM7  stopped  [::1]:7000"));
}

// The hub's log file and its older half in the state folder, with lines of the hub's form.
void WriteHubLog(const std::string& name, const std::vector<std::string>& events, std::ios::openmode mode = {}) {
  const fs::path folder = StateFolder();
  fs::create_directories(folder);
  // Without a mode the file is opened for output alone, which empties it or creates it anew. Given
  // std::ios::app, the lines go behind those already there, as a running hub would write them.
  std::ofstream file(folder / name, std::ios::out | mode);
  for (const std::string& event : events) file << "2026-12-19 11:00:00 brisko-hub: " << event << '\n';
}

// The same line form as WriteHubLog() writes, so that what brisko prints can be compared with the
// file byte for byte.
std::string HubLogLines(const std::vector<std::string>& events) {
  std::string text;
  for (const std::string& event : events) text += "2026-12-19 11:00:00 brisko-hub: " + event + "\n";
  return text;
}

TEST_F(BriskoTest, LogShowsTheHubsLastLinesFromItsFile) {
  // Three lines in the older file and four in the newer. The last five are then "old 3" and the
  // four new ones, which takes both files and their right order.
  WriteHubLog("hub.log.1", {"old 1", "old 2", "old 3"});
  WriteHubLog("hub.log", {"new 1", "new 2", "new 3", "new 4"});
  const std::vector<WholeRun> rows = {
      {"the last lines, across the older half",
       {"log", "--lines", "5"},
       0,
       HubLogLines({"old 3", "new 1", "new 2", "new 3", "new 4"}),
       ""},
      {"all when fewer than asked",
       {"log"},
       0,
       HubLogLines({"old 1", "old 2", "old 3", "new 1", "new 2", "new 3", "new 4"}),
       ""},
      {"none", {"log", "--lines", "0"}, 0, "", ""},
      {"not a number",
       {"log", "--lines", "many"},
       Status(CliExit::Refused),
       "",
       "brisko: --lines: 'many' is not a whole number: use 0 or more\n"},
      {"fewer than none",
       {"log", "--lines", "-3"},
       Status(CliExit::Refused),
       "",
       "brisko: --lines: '-3' is fewer than none: use 0 or more\n"},
  };
  ExpectWholeRuns(rows, [this](const Args& args) { return Brisko(args); });
  // With both files gone, the command finds no log at all. That is the state before a hub first
  // writes one.
  fs::remove(StateFolder() + "/hub.log.1");
  fs::remove(StateFolder() + "/hub.log");
  const ProgramRun none = Brisko({"log"});
  EXPECT_EQ(none.exitCode, 0) << "no log yet is no error";
  EXPECT_EQ(none.out, "");
}

TEST_F(BriskoTest, LogFollowsTheFileAlsoWhenTheHubMovesItAside) {
  WriteHubLog("hub.log", {"first", "second"});
  const fs::path out = stage_.root() / "out";
  // The whole output is compared, not a part of it. A line printed twice or lost as the files
  // change places would keep the text from ever becoming equal.
  const auto shown = [&out](const std::string& lines) { return test::FileText(out) == lines; };
  RunOptions options;
  options.onStarted = [&](pid_t pid) {
    EXPECT_TRUE(WaitUntil([&] { return shown(HubLogLines({"second"})); })) << test::FileText(out);
    WriteHubLog("hub.log", {"third"}, std::ios::app);
    EXPECT_TRUE(WaitUntil([&] { return shown(HubLogLines({"second", "third"})); })) << test::FileText(out);
    // As the hub does it: the last line into the old file, which it then moves aside, and the next into a new one.
    WriteHubLog("hub.log", {"fourth, the last of the old file"}, std::ios::app);
    // The follower may not have read the fourth line when the file moves. It has to finish the
    // file that it has open before it goes on with the new one, or that line would be missing from
    // the expected text.
    fs::rename(StateFolder() + "/hub.log", StateFolder() + "/hub.log.1");
    WriteHubLog("hub.log", {"fifth, in the new file"});
    EXPECT_TRUE(WaitUntil([&] {
      return shown(HubLogLines({"second", "third", "fourth, the last of the old file", "fifth, in the new file"}));
    })) << test::FileText(out);
    ::kill(pid, SIGINT);
  };
  const ProgramRun run = Brisko({"log", "--follow", "--lines", "1"}, options);
  EXPECT_EQ(run.exitCode, -SIGINT);
  EXPECT_EQ(run.err, "");
}

TEST_F(BriskoTest, StartWithoutAHubSaysWhyAndKeepsTheStoredCommand) {
  AddWorkedExample();
  // The tool is taken away after the bridges were added, so it is the start that meets the missing
  // hub.
  Behave(kHub, std::nullopt);
  const ProgramRun run = Brisko({"start"});
  EXPECT_EQ(run.exitCode, Status(CliExit::HubNotStarted));
  EXPECT_EQ(run.err,
            "brisko: Unable to start bridges! Please check your settings and try again\n"
            "brisko: cannot start " +
                (stage_.driverDir() / kHub).string() + ": No such file or directory\n");
  // The command is stored once a hub has confirmed it. Here none ran, so the store must not name a
  // command that has yet to work.
  EXPECT_EQ(StoredCommand(), "");

  const ProgramRun empty = [&] {
    // Without its store brisko has no bridges. The start is then refused before it looks for a
    // hub, and so the message differs from the one above.
    fs::remove(StoreFile());
    return Brisko({"start"});
  }();
  EXPECT_EQ(empty.exitCode, Status(CliExit::Refused));
  EXPECT_EQ(empty.err, "brisko: No bridges defined! Please define at least one.\n");
}

// The hub started and runs, but its command cannot be stored (a full
// disk): brisko says that the bridges run, and ends with 3 (store not written).
TEST_F(BriskoTest, StartWhoseCommandCannotBeStoredSaysTheBridgesRun) {
  // A small file system of its own for the store's folder, which can be filled without touching
  // the disk of the machine.
  const test::FaultyFolder full = test::FaultyFolder::Tmpfs(StoreFile().parent_path(), std::size_t{64} * 1024);
  AddWorkedExample();
  Behave(kHub, "serve");
  // Filled after the adds and before the start: the adds have to write the store, and the start
  // has to fail at exactly that.
  full.Fill();
  const ProgramRun run = Brisko({"start"});
  EXPECT_EQ(run.exitCode, Status(CliExit::StoreFailed));
  EXPECT_EQ(run.err, "brisko: Failed to set data for 'command': cannot write " + StoreFile().string() +
                         ".new: No space left on device\n"
                         "brisko: The bridges were started and run; only their command was not stored, so the "
                         "launcher would not start them.\n");
  EXPECT_EQ(Brisko({"status"}).exitCode, 0) << "the hub that was started does not run";
  // The write failed as a whole, so the store still reads, and it reads as it did before the
  // start, without a command.
  EXPECT_EQ(StoredCommand(), "");
}

TEST_F(BriskoTest, ForegroundRunsTheStoredCommandInBriskosPlace) {
  // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): the fields in the order the rows read
  struct Case {
    const char* about;
    bool stored;
    // As told to the fake hub; nullopt takes it away, so that the stored command has nothing to
    // run.
    std::optional<std::string> behaviour;
    bool terminate;  // SIGTERM to brisko's process once the hub runs
    int exit;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"the hub's exit status is brisko's", true, "exit 3", false, 3, ""},
      {"SIGTERM reaches the hub itself", true, "run", true, -SIGTERM, ""},
      {"nothing stored yet", false, "exit 0", false, Status(CliExit::HubNotStarted),
       "brisko: no bridges have been started yet, so no hub command is stored: start them once with \"brisko "
       "start\""},
      {"no hub", true, std::nullopt, false, Status(CliExit::HubNotStarted),
       "brisko: Unable to start bridges! Please check your settings and try again\nbrisko: cannot start "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    // The rows share one stage. The record of the row before has to go, or the count of calls and
    // the wait below would be met by an old run.
    fs::remove(stage_.driverDir() / (kHub + ".calls"));
    // A foreground start takes the stored command, so the row writes one directly instead of
    // adding bridges and starting them. The row without one removes the whole store that earlier
    // rows left.
    if (c.stored) WriteHubCommand(*OpenSettingsStore(), kWorkedExampleCommand);
    if (!c.stored) fs::remove(StoreFile());
    Behave(kHub, c.behaviour);
    pid_t brisko = 0;
    RunOptions options;
    options.onStarted = [&](pid_t pid) {
      brisko = pid;
      if (!c.terminate) return;
      // The signal is sent after the hub has recorded its run. Sent earlier, it could end brisko
      // before the hub took its place, and the row would pass without showing that the signal
      // reaches the hub. A failed ASSERT leaves this callback, not the test.
      ASSERT_TRUE(WaitUntil([&] { return !stage_.Calls(kHub).empty(); })) << "the hub never ran";
      ::kill(pid, SIGTERM);
    };
    const ProgramRun run = Brisko({"start", "--foreground"}, options);
    EXPECT_EQ(run.exitCode, c.exit);
    EXPECT_THAT(run.err, HasSubstr(c.err));
    if (c.err.empty()) {
      const auto calls = stage_.Calls(kHub);
      ASSERT_EQ(calls.size(), 1U);
      // A program that replaces another through exec keeps its process id. Equal ids therefore
      // prove that the hub took over brisko's process, which lets whoever started brisko signal
      // the hub and wait for it directly.
      EXPECT_EQ(calls[0].pid, brisko) << "the hub runs beside brisko, not in its place";
      EXPECT_EQ(calls[0].args, SplitCommandLine(kWorkedExampleCommand));
      EXPECT_EQ(calls[0].cwd, stage_.driverDir().string());
    }
  }
}

TEST_F(BriskoTest, ForegroundEndsTheHubThatRuns) {
  AddWorkedExample();
  Behave(kHub, "serve");
  ASSERT_EQ(Brisko({"start"}).exitCode, 0);
  // Opened while the hub serves, so that the test still has hold of this very process after
  // another hub has been run.
  const auto earlier = OpenServingHub(stage_.portsDir().string());
  ASSERT_TRUE(earlier);
  // The fake is exchanged under the running hub. The foreground start then gets a hub that ends at
  // once with 0, so the command returns, while the earlier process is not affected by the new
  // file.
  Behave(kHub, "exit 0");
  EXPECT_EQ(Brisko({"start", "--foreground"}).exitCode, 0);
  // A wait of zero asks for the state at this moment: the earlier hub must have ended by the time
  // the foreground run is over, not some time later.
  EXPECT_TRUE(earlier->EndsWithin(std::chrono::milliseconds(0))) << "the hub that ran was not ended";
}

// A start that the hub does not confirm: brisko says why after the
// manager's words and ends with 4 (1 for a bridge that the builder refuses),
// the stored command stays, and nothing serves.
TEST_F(BriskoTest, RefusedStartsSayWhyAndKeepTheStoredCommand) {
  const std::string notStarted = "brisko: Unable to start bridges! Please check your settings and try again\n";
  struct Case {
    const char* about;
    // Brings about the reason for the refusal. It runs after the bridges and the earlier command
    // are stored, as the second case edits the stored text.
    std::function<void()> arrange;
    int exit;
    std::string err;
  };
  // In the first case the real hub meets pairs that the fake tool merely recorded, so it finds
  // none of them. In the second brisko refuses the address itself while it builds the command,
  // before any hub is started, which is why its exit status is Refused.
  const std::vector<Case> cases = {
      {"no bridge can be set up", [this] { stage_.StageDriverTool(kHub); }, Status(CliExit::HubNotStarted),
       notStarted + "brisko: the hub refused: no bridge could be set up\n"
                    "brisko: bridge of pair 2: no such port pair; install it with brisko-pairs\n"
                    "brisko: bridge of pair 1: no such port pair; install it with brisko-pairs\n"},
      {"a server address that the hub cannot take",
       [this] {
         Behave(kHub, "serve");
         std::string store = test::FileText(StoreFile());
         // Slot 1's address comes first in the file: COM5's.
         store.replace(store.find("127.0.0.1"), 9, "fe80::1]");
         std::ofstream(StoreFile(), std::ios::trunc) << store;
       },
       Status(CliExit::Refused),
       "brisko: cannot start the bridges: COM5: 'fe80::1]' is not a valid server IP address: a colon or a bracket "
       "may only stand in an IPv6 address; edit the bridge\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    // Each case starts from an empty store. Otherwise the second would find COM5 and COM3 defined
    // already, and its adds would fail.
    fs::remove(StoreFile());
    // Loopback servers: a hub that did set a bridge up would connect there.
    for (const Args& add : {Args{"add", "COM5", "--server", "127.0.0.1", "--port", "40005"},
                            Args{"add", "COM3", "--server", "127.0.0.1", "--port", "40003"}}) {
      ASSERT_EQ(Brisko(add).exitCode, 0);
    }
    // A recognisable command in place of an earlier successful start. It must still be there after
    // the refusal, so that the last working command is not lost.
    WriteHubCommand(*OpenSettingsStore(), " --earlier");
    c.arrange();
    const ProgramRun run = Brisko({"start"});
    EXPECT_EQ(run.exitCode, c.exit);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(StoredCommand(), " --earlier");
    EXPECT_EQ(FindServingHub(stage_.portsDir().string()), std::nullopt);
    EXPECT_EQ(Brisko({"status"}).exitCode, Status(CliExit::HubNotStarted));
  }
}

// Changes while the bridges run, with the real port-pair tool and hub: with
// --live, add, edit and remove take the same flow as while stopped and then
// change the running hub in place (the same hub process serves throughout),
// and store the command that it confirmed; without it they are refused as
// before. Nothing listens on the servers' loopback ports: the bridges are
// set up and retry.
class BriskoLiveChangeTest : public BriskoTest {
 protected:
  BriskoLiveChangeTest() {
    // The real tools take the place of the fakes from the base class. These tests therefore read
    // links, sockets and the store, and not recorded calls.
    stage_.StageDriverTool(kPairs);
    stage_.StageDriverTool(kHub);
  }

  static Args AddBridge(const std::string& port, const std::string& serverPort) {
    return {"add", port, "--server", "127.0.0.1", "--port", serverPort};
  }
  // symlink_status looks at the link itself and does not follow it. A link whose device is gone
  // still counts as published, and a plain file in its place does not.
  bool Published(const std::string& port) const { return fs::is_symlink(fs::symlink_status(stage_.portsDir() / port)); }
  std::optional<pid_t> ServingHub() const { return FindServingHub(stage_.portsDir().string()); }
  // The hub runs exactly the command that is stored.
  bool RunsStoredCommand() const {
    // Asks the hub over its control socket, so the answer comes from the running process and not
    // from the store. This is how a test can tell a change that was merely written down from one
    // that was carried out.
    return AskHubRuns((stage_.portsDir() / std::string(kControlSocketName)).string(), StoredCommand()) == HubRuns::Same;
  }
};

TEST_F(BriskoLiveChangeTest, LiveAddEditRemoveChangeTheRunningHubInPlace) {
  ASSERT_EQ(Brisko(AddBridge("COM1", "40001")).exitCode, 0);
  ASSERT_EQ(Brisko({"start"}).exitCode, 0);
  // The process id is kept and compared after each step. A live change that stopped the hub and
  // started another would give the same bridges but a different id.
  const std::optional<pid_t> hub = ServingHub();
  ASSERT_TRUE(hub);
  const std::string running = "The bridges are running. Stop them before you add, edit or delete a bridge.";
  const std::vector<Step> steps = {
      {"add without --live is refused", AddBridge("COM2", "40002"), Status(CliExit::Refused), running},
      {"add --live", {"add", "COM2", "--server", "127.0.0.1", "--port", "40002", "--live"}, 0, ""},
      {"edit without --live is refused", {"edit", "COM2", "--port", "40003"}, Status(CliExit::Refused), running},
      {"edit --live", {"edit", "COM2", "--port", "40003", "--live"}, 0, ""},
      {"apply with nothing changed", {"apply"}, 0, ""},
      {"remove without --live is refused", {"remove", "COM1", "--yes"}, Status(CliExit::Refused), running},
      {"remove --live", {"remove", "COM1", "--yes", "--live"}, 0, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.about);
    // A refused step must leave the command as it was, and this is the text to compare it with.
    const std::string before = StoredCommand();
    const ProgramRun run = Brisko(step.args);
    ExpectEnd(run, step.exit, step.err);
    EXPECT_EQ(ServingHub(), hub) << "another hub serves";
    // Holds after the refused steps as well as after the live ones: in the first neither the hub
    // nor the stored command moves, in the second both do.
    EXPECT_TRUE(RunsStoredCommand()) << StoredCommand();
    if (step.exit != 0) {
      EXPECT_EQ(StoredCommand(), before);
    }
  }
  EXPECT_FALSE(Published("COM1"));
  EXPECT_TRUE(Published("COM2"));
  // COM2 went from 40002 to 40003 and stays. COM1 with 40001 was removed, so its port must be gone
  // from the command too.
  EXPECT_THAT(StoredCommand(), AllOf(HasSubstr("127.0.0.1:40003"), Not(HasSubstr("40001"))));
}

TEST_F(BriskoLiveChangeTest, LiveChangeWhileStoppedIsThePlainChange) {
  // With no hub to change, --live is accepted and does what a plain add does. Nothing is started,
  // and so no command is stored, whereas apply, which has no other purpose, reports that there is
  // no hub.
  const ProgramRun run = Brisko({"add", "COM1", "--server", "127.0.0.1", "--port", "40001", "--live"});
  ExpectEnd(run, 0, "");
  EXPECT_EQ(Stored()[1].COM.str(), "COM1");
  EXPECT_EQ(StoredCommand(), "") << "nothing was started or applied";
  EXPECT_EQ(ServingHub(), std::nullopt);
  ExpectEnd(Brisko({"apply"}), Status(CliExit::HubNotStarted),
            "brisko: The bridges are not running, so there is no hub to apply them to.\nStart the bridges instead.");
}

// The hub reloads the pairs at each change: one that it cannot read makes
// it refuse, and the change stays stored for the next apply.
TEST_F(BriskoLiveChangeTest, ARefusedChangeKeepsTheRunningBridgesAndTheStoredCommand) {
  ASSERT_EQ(Brisko(AddBridge("COM1", "40001")).exitCode, 0);
  ASSERT_EQ(Brisko({"start"}).exitCode, 0);
  const std::string started = StoredCommand();
  const fs::path pairs = stage_.stateDir() / "brisko" / "pairs";
  // Kept so that the file can be put back as it was.
  const std::string pairsText = test::FileText(pairs);
  // Spoils the list of pairs that the hub reads. The edit that follows changes the server's port,
  // which the pair does not carry, so the refusal comes from the hub and not from the port-pair
  // tool.
  std::ofstream(pairs, std::ios::trunc) << "garbage\n";

  const ProgramRun edit = Brisko({"edit", "COM1", "--port", "40002", "--live"});
  EXPECT_EQ(edit.exitCode, Status(CliExit::HubNotChanged));
  EXPECT_THAT(edit.err, AllOf(HasSubstr("brisko: Unable to change the running bridges! They run as they were\n"
                                        "brisko: the hub refused: "),
                              HasSubstr("brisko: the change is stored, but not yet in the running bridges: \"brisko "
                                        "apply\" tries again\n")));
  // The store now holds two facts that differ: the bridge has the new port 40002, and the command
  // is still the one that the hub runs. The next apply closes that gap.
  EXPECT_EQ(StoredCommand(), started);
  EXPECT_EQ(Stored()[1].Port, 40002) << "the change itself is stored";
  EXPECT_TRUE(Published("COM1"));
  EXPECT_TRUE(RunsStoredCommand()) << "the hub no longer runs the command it started with";

  std::ofstream(pairs, std::ios::trunc) << pairsText;
  // No further edit is needed once the pairs can be read: apply builds the command from the stored
  // bridges and brings the hub up to them.
  ExpectEnd(Brisko({"apply"}), 0, "");
  EXPECT_THAT(StoredCommand(), HasSubstr("127.0.0.1:40002"));
  EXPECT_TRUE(RunsStoredCommand());
}

// A program holds bridge A's port, through the installed programs, across
// every way the hub goes and comes back. After each step it has the same
// descriptor on the device that the link leads to, no hang-up, and, once a
// hub relays, bytes both ways; what it wrote while no hub relayed never
// reaches the server.
// On a kernel without CUSE, a cuse bridge's port cannot be made: the start
// succeeds with the other bridges and names it left out, and status tells
// the keeper's reason with what to do; no port is published for it.
TEST_F(BriskoLiveChangeTest, ACuseBridgeOnAKernelWithoutCuseIsLeftOutWithWhatToDo) {
  // The test needs a kernel without CUSE, and where the device exists it is skipped, since the
  // port could be made there.
  if (::access("/dev/cuse", F_OK) == 0) GTEST_SKIP() << "this kernel has CUSE: the VM tests make its devices";
  ASSERT_EQ(Brisko(AddBridge("COM1", "40001")).exitCode, 0);
  // AddBridge() gives the plain arguments and the kind is added behind them. COM1 beside it stays
  // a pty, so that one bridge can be set up and the start succeeds.
  Args cuse = AddBridge("COM2", "40002");
  cuse.insert(cuse.end(), {"--device", "cuse"});
  ASSERT_EQ(Brisko(cuse).exitCode, 0);
  const std::string reason =
      "the kernel has no CUSE (no /dev/cuse): load its cuse module as root (modprobe cuse; the brisko package's "
      "modules-load file loads it at every boot), or make COM2 a pty port (brisko edit COM2 --device pty)";
  const ProgramRun start = Brisko({"start"});
  EXPECT_EQ(start.exitCode, 0) << start.err;
  // Either stream may carry the warning, so both are searched together.
  EXPECT_THAT(start.out + start.err, HasSubstr(reason));
  const ProgramRun one = Brisko({"status", "COM2"});
  ExpectEnd(one, 0, "");
  EXPECT_EQ(one.out, "COM2: left out: " + reason + "\nKind of port: cuse\n");
  EXPECT_THAT(Brisko({"status", "--wide"}).out, HasSubstr("left out: " + reason));
  EXPECT_TRUE(Published("COM1"));
  EXPECT_FALSE(Published("COM2")) << "no port at all, not a pty";
}

// Gives the real hub two test servers to connect to, COM1 for the port that is held and COM2 for
// the bridge that is edited meanwhile. The tests check two things in turn: ExpectHeld(), that the
// open descriptor is still the published device, and ExpectFlow(), that bytes cross it. The sums
// of what was relayed are kept over the whole test, so an order of calls that skips a check is
// still covered by the next flow.
class BriskoHeldPortTest : public BriskoLiveChangeTest {
 protected:
  using Bytes = hub::test::Bytes;
  using Server = hub::test::TestServer;

  BriskoHeldPortTest() {
    // Without the line's pace, 64 KiB cross in well under a second.
    Args addA = AddBridge("COM1", std::to_string(serverA_.port()));
    addA.insert(addA.end(), {"--emulate", "no"});
    EXPECT_EQ(Brisko(addA).exitCode, 0);
    EXPECT_EQ(Brisko(AddBridge("COM2", std::to_string(serverB_.port()))).exitCode, 0);
  }

  fs::path LinkA() const { return stage_.portsDir() / "COM1"; }

  // The held descriptor is the device that the link leads to, and it is not hung up.
  void ExpectHeld(const hub::test::SerialPort& port) const {
    // fstat asks about the open descriptor and stat about what the link leads to now. The same
    // device number and inode mean that the link was not pointed at a new device while the program
    // kept the old one.
    struct stat held {};
    struct stat linked {};
    ASSERT_EQ(::fstat(port.fd(), &held), 0);
    ASSERT_EQ(::stat(LinkA().c_str(), &linked), 0) << "the port's link is gone";
    EXPECT_EQ(held.st_rdev, linked.st_rdev) << "the link leads to another device";
    EXPECT_EQ(held.st_ino, linked.st_ino);
    pollfd entry{port.fd(), POLLIN | POLLOUT, 0};
    // A timeout of 0 asks for the state at once. The port can be written to, so one entry must be
    // ready, and the result flags then tell of a hang-up or an error even though those were not
    // asked for.
    ASSERT_EQ(::poll(&entry, 1, 0), 1);
    EXPECT_EQ(entry.revents & (POLLHUP | POLLERR), 0) << "the port hung up";
    const int flags = ::fcntl(port.fd(), F_GETFL);
    ::fcntl(port.fd(), F_SETFL, flags | O_NONBLOCK);
    std::array<char, 1> byte{};
    const ssize_t got = ::read(port.fd(), byte.data(), byte.size());
    // Saved at once, as the fcntl call that restores the flags may set errno itself.
    const int readError = errno;
    ::fcntl(port.fd(), F_SETFL, flags);
    EXPECT_EQ(got, -1) << "a read gave " << got << " (0: end of file) with nothing sent";
    EXPECT_EQ(readError, EAGAIN) << std::strerror(readError);
  }

  // `size` bytes cross A both ways at once; the port side's go on after
  // what reached the server so far.
  void ExpectFlow(hub::test::SerialPort& port, std::size_t size, const std::function<void()>& meanwhile = {}) {
    ASSERT_TRUE(serverA_.WaitConnected(true, std::chrono::seconds(20))) << "no hub relays A";
    // A new seed for each block, so that two blocks differ and one that was delivered twice or
    // taken from an earlier flow does not pass for the right one.
    const Bytes up = hub::test::RandomBytes(size, ++seed_);
    const Bytes down = hub::test::RandomBytes(size, ++seed_);
    Bytes came;
    // Writing, sending and reading run at the same time. With 64 KiB in each direction, a single
    // thread could block on a full buffer with nobody taking the bytes out at the other end.
    // `came` is read after the join alone.
    std::thread writer([&] { port.Write(up); });
    std::thread sender([&] { serverA_.Send(down); });
    std::thread reader([&] { came = port.Read(size); });
    // Runs in the test's own thread while the bytes cross, so a command given here meets a busy
    // bridge.
    if (meanwhile) meanwhile();
    writer.join();
    sender.join();
    reader.join();
    EXPECT_EQ(came, down) << "server to port";
    relayed_.insert(relayed_.end(), up.begin(), up.end());
    // The server collects all that it ever received, and this compares all of it with the sum of
    // the flows. Bytes written while no hub relayed are not in that sum, so they would show up
    // here even if they arrived much later.
    EXPECT_EQ(serverA_.WaitReceived(relayed_.size()), relayed_) << "port to server, with nothing written while stopped";
  }

  Server serverA_{Server::Mode::Collect};
  Server serverB_{Server::Mode::Collect};
  Bytes relayed_;
  // Goes up by two with each flow and reaches 12 in the test below, so no flow uses the seed 99 of
  // the bytes that must not arrive.
  unsigned seed_ = 0;
};

TEST_F(BriskoHeldPortTest, AHeldPortOutlivesEveryStopStartCrashAndLiveEditOfAnother) {
  constexpr std::size_t kSmall = 256;
  constexpr std::size_t kBig = std::size_t{64} * 1024;
  struct HeldStep {
    const char* about;
    std::function<void()> act;
    // Whether a hub is expected to relay once the step is done. This chooses between a flow and
    // bytes that must be lost.
    bool relays;
  };
  // The program opens the port while the bridges are stopped: it exists from the add.
  ASSERT_TRUE(Published("COM1"));
  // Opened once and used to the end. No step opens it again, as that would hide a port that had
  // hung up.
  hub::test::SerialPort port(LinkA().string());
  // Each command must succeed without a word. Hubs that it ended are reaped here, as they are
  // children of this process.
  const auto run = [this](const Args& args) {
    ExpectEnd(Brisko(args), 0, "");
    ReapEndedHubs();
  };
  // The steps build on each other and cover both ways for a hub to go, an orderly stop and a kill
  // that leaves it no time to clean up. After either, the next start has to take up the same
  // device again.
  const std::vector<HeldStep> steps = {
      {"start", [&] { run({"start"}); }, true},
      {"stop", [&] { run({"stop"}); }, false},
      {"start after the stop", [&] { run({"start"}); }, true},
      {"start while running", [&] { run({"start"}); }, true},
      {"kill -9 of the hub, then start",
       [&] {
         const std::optional<pid_t> hub = ServingHub();
         ASSERT_TRUE(hub);
         ASSERT_EQ(::kill(*hub, SIGKILL), 0);
         // Waits for this process by its id and reaps it, so that the start meets a hub that is
         // really gone and not one that is still ending.
         ASSERT_TRUE(WaitUntil([&] { return ::waitpid(*hub, nullptr, WNOHANG) == *hub; }));
         run({"start"});
       },
       true},
  };
  for (const HeldStep& step : steps) {
    SCOPED_TRACE(step.about);
    step.act();
    ExpectHeld(port);
    if (step.relays) {
      ExpectFlow(port, kSmall);
    } else {
      // The connection must have closed before anything is written. Otherwise the old hub could
      // still pass the bytes on, and the next flow would fail for a reason other than the one
      // tested.
      ASSERT_TRUE(serverA_.WaitConnected(false)) << "a hub still relays A";
      // These bytes are not added to relayed_. The next ExpectFlow() fails if any of them reaches
      // the server.
      port.Write(hub::test::RandomBytes(kSmall, 99));
    }
  }
  {
    SCOPED_TRACE("live edit of another bridge while 64 KiB cross A both ways");
    // The number of connections so far. If it is unchanged after the edit, A's connection was not
    // cut and made anew in between, which the state "connected" alone could not tell.
    const int accepted = serverA_.accepted();
    // The new port is one beside A's and serves to recognise the edit in the stored command. No
    // connection of COM2 is checked here.
    ExpectFlow(port, kBig, [&] { run({"edit", "COM2", "--port", std::to_string(serverA_.port() + 1), "--live"}); });
    ExpectHeld(port);
    EXPECT_EQ(serverA_.accepted(), accepted) << "A's connection was cut";
    EXPECT_TRUE(serverA_.connected());
    EXPECT_THAT(StoredCommand(), HasSubstr("127.0.0.1:" + std::to_string(serverA_.port() + 1)));
    // Once more after the edit: the flow above might have crossed before the hub changed over.
    ExpectFlow(port, kSmall);
  }
  {
    SCOPED_TRACE("remove of A while stopped");
    run({"stop"});
    run({"remove", "COM1", "--yes"});
    // Looks at the link itself, so a link that remained with its device gone would still count as
    // there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(LinkA()))) << "a deleted bridge's port stays";
  }
}

// The case that the hub's file name alone got wrong: a program named
// brisko-hub in another folder, and a hub that serves another ports folder.
TEST_F(BriskoTest, StartStatusAndStopLeaveANamesakeAndTheHubOfAnotherPortsFolderAlone) {
  // Starts the two other processes before any command and keeps them for the whole test. They
  // stand for the two ways to mistake a process for our hub: by its name and by its kind.
  const test::Bystanders others(stage_, kHub);
  AddWorkedExample();
  Behave(kHub, "serve");
  const std::vector<Step> steps = {
      {"status does not take another process for the hub", {"status"}, Status(CliExit::HubNotStarted), ""},
      {"stop with none of ours", {"stop"}, 0, ""},
      {"start", {"start"}, 0, ""},
      {"status finds ours", {"status"}, 0, ""},
      {"stop ends ours", {"stop"}, 0, ""},
      {"status after the stop", {"status"}, Status(CliExit::HubNotStarted), ""},
  };
  // Both are looked at after each command, so a failure names the command after which one of them
  // was gone.
  RunSteps(steps, [&](const Args& args) {
    ProgramRun run = Brisko(args);
    EXPECT_TRUE(others.BothRun()) << "brisko " << args.front() << " ended another process";
    return run;
  });
  EXPECT_EQ(stage_.Calls(kHub).size(), 1U);
}

// A pseudo-terminal as standard input, with `answer` typed ahead.
struct TypedTerminal {
  // What is written to the master side waits as typed input on the slave side until someone reads
  // it. The answer can therefore be given before brisko starts and asks its question. The
  // constructor throws when the terminal cannot be set up, as the test would otherwise wait for an
  // answer that is not there.
  explicit TypedTerminal(const std::string& answer) {
    int master = -1;
    int slave = -1;
    std::array<char, 256> name{};
    if (::openpty(&master, &slave, name.data(), nullptr, nullptr) != 0) throw std::runtime_error("cannot open a pty");
    master_.Reset(master);
    slave_.Reset(slave);
    path = name.data();
    if (::write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
      throw std::runtime_error("cannot type into the pty");
    }
  }
  // The name of the slave side, which brisko opens as its standard input. It is usable as long as
  // this object holds the terminal open.
  std::string path;

 private:
  UniqueFd master_;
  UniqueFd slave_;  // held, so that what was typed stays until brisko reads it
};

TEST_F(BriskoTest, RemoveAsksOnATerminal) {
  struct Case {
    const char* about;
    std::string typed;
    int exit;
    bool removed;
  };
  // The refusals come first because the bridge is added once before the loop, and the last row
  // removes it. An empty answer counts as no, as the capital N in the question says.
  const std::vector<Case> cases = {
      {"answered no", "n\n", Status(CliExit::Refused), false},
      {"answered with nothing", "\n", Status(CliExit::Refused), false},
      {"answered yes", "y\n", 0, true},
  };
  ASSERT_EQ(Brisko({"add", "COM1", "--server", "127.0.0.1", "--port", "40001"}).exitCode, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    ForgetPairCalls();
    // A new terminal for each row, so that nothing typed for one row is left for the next. It
    // lives until the end of the row and so outlasts the run.
    const TypedTerminal terminal(c.typed);
    RunOptions options;
    options.stdinPath = terminal.path;
    const ProgramRun run = Brisko({"remove", "COM1"}, options);
    EXPECT_EQ(run.exitCode, c.exit) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Are you sure you want to delete this bridge? (COM1) [y/N] "));
    // A refused question must leave the pair alone, and an accepted one removes it with a single
    // call.
    EXPECT_EQ(PairCalls().size(), c.removed ? 1U : 0U);
    // Server ports go from 1 to 65535, so a 0 marks an empty slot and serves as the sign that the
    // bridge is gone.
    EXPECT_EQ(Stored()[1].Port == 0, c.removed);
  }
}

TEST_F(BriskoTest, EveryCommandHasItsHelpWithoutADisplay) {
  struct Case {
    const char* command;
    std::vector<std::string> mentions;
  };
  // Words that the help of each command must contain. For add the connect words are built by the
  // same function as the program's, so the row does not repeat the list.
  const std::vector<Case> cases = {
      {"list", {"--json"}},
      {"add", {"PORT", "REQUIRED", "--live", "--connect " + ConnectModeWords(cnAlways, "|", "|")}},
      {"edit", {"--rename", "--live"}},
      {"remove", {"--yes", "--live"}},
      {"start", {"--foreground"}},
      {"stop", {}},
      {"status", {"--json"}},
      {"apply", {"6  apply, --live: the running bridges were not changed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramRun run = Brisko({c.command, "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, HasSubstr("Usage: brisko " + std::string(c.command)));
    EXPECT_THAT(run.out, HasSubstr("4  the hub could not be started")) << "the exit statuses are listed";
    for (const std::string& mention : c.mentions) EXPECT_THAT(run.out, HasSubstr(mention));
    // add and edit take every option of the one table.
    if (std::string(c.command) == "add" || std::string(c.command) == "edit") {
      // Goes through the table that the program keeps for its bridge options, so an option added
      // there is looked for in both helps without a change here.
      for (const cli::BridgeOption& option : cli::BridgeOptionTable()) {
        EXPECT_THAT(run.out, HasSubstr(std::string(option.flag) + " " + std::string(option.valueName)));
      }
    }
  }
  const ProgramRun version = Brisko({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_THAT(version.out, ::testing::MatchesRegex("brisko [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

// The help of each option that has a default says the new bridge's, as
// NewBridgeDefaults gives it; with other defaults it would say those.
TEST(BridgeOptionHelp, SaysTheDefaultsOfANewBridge) {
  // A record in which each setting with a default differs from the usual one. A help text with a
  // default written into it would pass the first comparison below and fail the second.
  TBridgeRec other = NewBridgeDefaults();
  other.Baud = 19200;
  other.Connect = cnAlways;
  other.Delay = 0;
  other.RXDelay = 5;
  other.TXDelay = 60000;
  other.Emulate = false;
  other.Name = "Scale";
  other.Protocol = BridgeProtocol::Rfc2217;
  other.Line = {7, Parity::Even};
  other.Device = PortDevice::Cuse;
  struct Row {
    std::string_view flag;
    std::string help;
    std::string helpWithOther;
  };
  // Long parts that occur in both columns of a row are named once, so that the two texts differ
  // visibly in the default alone.
  const std::string connectTail = "; on a pseudo-terminal every signal means: while a program holds the port";
  const std::string rfc2217 = "RFC 2217, which also sets the server's serial line as the program sets its port";
  const std::string line = "data bits (5-8) and parity (N, O, E, M, S) for the server's line with rfc2217, as in 7E";
  const std::string lineTail = ": a pseudo-terminal cannot pass the program's own";
  const std::string cuse =
      "a serial device through CUSE, which has modem lines, break and every line format (needs the kernel's cuse "
      "module)";
  const std::vector<Row> rows = {
      {"--server", "the device server's IP address or name", "the device server's IP address or name"},
      {"--port", "the device server's TCP port, 1 to 65535", "the device server's TCP port, 1 to 65535"},
      {"--baud", "baud rate of the serial side (default 9600)", "baud rate of the serial side (default 19200)"},
      {"--connect", "when to connect to the server (default dsr)" + connectTail,
       "when to connect to the server (default always)" + connectTail},
      {"--disconnect-delay", "from the port's release to the server's disconnection, 0 to 60000 (default 500)",
       "from the port's release to the server's disconnection, 0 to 60000 (default 0)"},
      {"--rx-delay", "longest gap between bytes of one packet, port to server, 0 to 60000 (default 10)",
       "longest gap between bytes of one packet, port to server, 0 to 60000 (default 5)"},
      {"--tx-delay", "longest gap between bytes of one packet, server to port, 0 to 60000 (default 10)",
       "longest gap between bytes of one packet, server to port, 0 to 60000 (default 60000)"},
      {"--emulate", "strict baud-rate emulation (default yes)", "strict baud-rate emulation (default no)"},
      {"--name", "a free name for the bridge (default none)", "a free name for the bridge (default Scale)"},
      {"--protocol", "raw bytes to the server (default), or " + rfc2217,
       "raw bytes to the server, or " + rfc2217 + " (default)"},
      {"--line", line + " (default 8N)" + lineTail, line + " (default 7E)" + lineTail},
      {"--device", "the port: a pseudo-terminal (default), or " + cuse,
       "the port: a pseudo-terminal, or " + cuse + " (default)"},
  };
  // An option added to the table without a row here stops the test at this point. The check also
  // keeps the index below inside the table.
  ASSERT_EQ(rows.size(), cli::BridgeOptionTable().size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows and table are matched by position, so the order of the options is tested along with
    // their texts.
    const cli::BridgeOption& option = cli::BridgeOptionTable()[i];
    EXPECT_EQ(option.flag, rows[i].flag);
    EXPECT_EQ(option.help(NewBridgeDefaults()), rows[i].help);
    EXPECT_EQ(option.help(other), rows[i].helpWithOther);
  }
}

TEST_F(BriskoTest, LoadsNoGuiLibrary) {
  ASSERT_EQ(Brisko({"add", "COM1", "--server", "127.0.0.1", "--port", "40001"}).exitCode, 0);
  const fs::path trace = stage_.root() / "loader";
  // LD_DEBUG=libs makes the dynamic loader write down which libraries it looks for, and
  // LD_DEBUG_OUTPUT sends that to a file instead of the output. The loader adds a dot and the
  // process id to the name, which is why the loop below collects the files that begin with
  // "loader.".
  const ProgramRun run = Brisko({"list"}, {}, {{"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", trace.string()}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(stage_.root())) {
    if (entry.path().filename().string().starts_with("loader.")) loaded += test::FileText(entry.path());
  }
  // Proves that there is a trace at all. With an empty text the two checks below would pass
  // whatever brisko loads.
  EXPECT_THAT(loaded, HasSubstr("libQt6Core.so")) << "the loader's trace names what was loaded";
  EXPECT_THAT(loaded, ::testing::Not(HasSubstr("libQt6Gui.so")));
  EXPECT_THAT(loaded, ::testing::Not(HasSubstr("libQt6Widgets.so")));
}

}  // namespace
}  // namespace brisko
