// The requests of the hub's control socket, and its clients' side against a
// fake hub of the test's own on a real socket: each answer the hub may give,
// none, a hub that says nothing, and no hub at all.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "FakeStatusHub.h"
#include "HubApply.h"
#include "HubReport.h"
#include "TempFolder.h"

namespace brisko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeStatusHub;

// A request is its keyword, a line feed and the parameters. Only the first line feed separates
// them, so parameters that are empty or hold line feeds and tabs come back unchanged.
TEST(ControlRequest, ReadsBackWhatIsWritten) {
  const ControlRequest requests[] = {
      {ControlVerb::Apply, " --reconnect=10000 --bi-route=0:1"},
      {ControlVerb::Runs, " --reconnect=10000"},
      {ControlVerb::Apply, ""},
      {ControlVerb::Apply, " a\nb\tc"},
  };
  for (const ControlRequest& request : requests) {
    SCOPED_TRACE(request.params);
    const auto read = ParseControlRequest(FormatControlRequest(request));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->verb, request.verb);
    EXPECT_EQ(read->params, request.params);
  }
}

// The keyword must fill the first line exactly and be closed by a line feed: "apply" lacks the
// line feed, "apply --x" has more on the line, and case and leading blanks count.
TEST(ControlRequest, RefusesWhatBeginsWithNoKnownKeywordLine) {
  for (const char* text : {"", "apply", "apply --x", "applyx\n --x", "APPLY\n", " runs\n", "status\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseControlRequest(text), std::nullopt);
  }
}

// Double quotes keep blanks inside one argument and are dropped themselves, while the backslashes
// of a port name stay. The first word is an argument like the others, not a program name to skip,
// and blanks alone give no arguments.
TEST(HubArgumentsOf, SplitsAsTheRunnerSplitsTheHubsCommandLine) {
  const struct {
    const char* params;
    std::vector<std::string> args;
  } cases[] = {
      {R"( --reconnect=10000 \\.\CNCA1)", {"--reconnect=10000", R"(\\.\CNCA1)"}},
      {R"( --create-filter=pin2con,pc1:"--connect=dsr --delay-disconnect=500")",
       {"--create-filter=pin2con,pc1:--connect=dsr --delay-disconnect=500"}},
      {"--without-its-blank", {"--without-its-blank"}},
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(HubArgumentsOf(c.params), c.args);
  }
}

using MakeHub = std::function<std::unique_ptr<FakeStatusHub>(const fs::path& socket)>;

// Returns a maker rather than a hub, because the socket's path is known only once a test has its
// temporary folder. The text is captured by value, as the maker outlives this call.
MakeHub Answering(const std::string& text) {
  return [text](const fs::path& socket) {
    auto hub = std::make_unique<FakeStatusHub>(socket);
    hub->AnswerRequest(text);
    return hub;
  };
}

// The socket is there but no answer comes, so only the client's own time limit ends the wait.
MakeHub Mute() {
  return [](const fs::path& socket) {
    auto hub = std::make_unique<FakeStatusHub>(socket);
    hub->StayMute();
    return hub;
  };
}

// Gives a null pointer and leaves nothing at the socket's path, so a test must check the pointer
// before it uses the hub.
MakeHub NoHub() {
  return [](const fs::path&) { return std::unique_ptr<FakeStatusHub>(); };
}

// Holds one published bridge and one left out, so that the Started case can check that both lists
// and the process id arrive intact.
std::string ReadyReport() {
  HubReport report;
  report.ready = true;
  report.pid = 4242;
  report.published = {{1, "COM1", "/p/COM1"}};
  report.leftOut = {{2, "COM2", "no such port pair"}};
  return FormatHubReport(report);
}

std::string RefusedReport() {
  HubReport report;
  report.refusal = "argument 1 '--bogus': unknown option --bogus";
  return FormatHubReport(report);
}

struct ApplyCase {
  const char* name;
  MakeHub hub;
  HubStartOutcome outcome;
  // An empty reason demands that the result's reason be empty too, rather than matching any text.
  std::string reason;  // a part of it; "": none
};

void PrintTo(const ApplyCase& row, std::ostream* out) { *out << row.name; }

// An empty answer and an unreadable one share the outcome EndedBeforeReady; only their reasons
// tell them apart.
const ApplyCase kApplies[] = {
    {"Confirmed", Answering(ReadyReport()), HubStartOutcome::Started, ""},
    {"Refused", Answering(RefusedReport()), HubStartOutcome::Refused, "argument 1 '--bogus': unknown option --bogus"},
    {"ClosedWithoutAWord", Answering(""), HubStartOutcome::EndedBeforeReady,
     "the hub closed without an answer to the change"},
    {"NoReport", Answering("garbage\n"), HubStartOutcome::EndedBeforeReady, "the hub's report cannot be read: line 1"},
    {"Silent", Mute(), HubStartOutcome::NoAnswer, "no answer within 250 ms"},
    {"NoHub", NoHub(), HubStartOutcome::NotStarted, "no hub takes changes here (cannot connect to "},
};

class ApplyToHubTest : public testing::TestWithParam<ApplyCase> {};

// Starts the row's hub on a fresh socket, sends it one change, then checks the outcome, the
// reason, the request the hub received and, on success, the contents of its report.
TEST_P(ApplyToHubTest, TellsWhatCameOfTheChange) {
  const test::TempFolder folder("brisko control");
  const fs::path socket = folder.path() / ".hub.control";
  // Declared after the folder so that it is destroyed first, while the folder of its socket still
  // exists.
  const auto hub = GetParam().hub(socket);
  // The limit of 250 ms also appears in the reason the Silent row expects, so the two have to
  // change together.
  const HubStart applied = ApplyToHub(socket.string(), " --reconnect=10000", 250ms);
  EXPECT_EQ(applied.outcome, GetParam().outcome);
  if (GetParam().reason.empty()) {
    EXPECT_EQ(applied.reason, "");
  } else {
    EXPECT_NE(applied.reason.find(GetParam().reason), std::string::npos) << applied.reason;
  }
  // Passes over the null hub and the mute one; every other hub must have received the keyword line
  // and the unchanged parameters, with their leading blank.
  if (hub && applied.outcome != HubStartOutcome::NoAnswer) {
    EXPECT_EQ(hub->LastRequest(), "apply\n --reconnect=10000");
  }
  if (applied.outcome == HubStartOutcome::Started) {
    EXPECT_EQ(applied.pid, 4242);
    EXPECT_EQ(applied.published, (std::vector<PublishedBridge>{{1, "COM1", "/p/COM1"}}));
    EXPECT_EQ(applied.leftOut, (std::vector<LeftOutBridge>{{2, "COM2", "no such port pair"}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Hubs, ApplyToHubTest, testing::ValuesIn(kApplies),
                         [](const auto& row) { return std::string(row.param.name); });

// Only a complete line "same" or "other" counts. The word without its line feed, silence, an early
// close and a missing hub all give Unknown.
TEST(AskHubRuns, TellsTheHubsAnswerAndUnknownForAnythingElse) {
  const struct {
    const char* about;
    MakeHub hub;
    HubRuns runs;
  } cases[] = {
      {"same", Answering("same\n"), HubRuns::Same},
      {"other", Answering("other\n"), HubRuns::Other},
      {"a hub of an earlier version closes without a word", Answering(""), HubRuns::Unknown},
      {"an answer that is neither", Answering("same"), HubRuns::Unknown},
      {"silent", Mute(), HubRuns::Unknown},
      {"no hub", NoHub(), HubRuns::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    const test::TempFolder folder("brisko control");
    const fs::path socket = folder.path() / ".hub.control";
    const auto hub = c.hub(socket);
    EXPECT_EQ(AskHubRuns(socket.string(), " --reconnect=10000", 250ms), c.runs);
    // The rows with a definite answer have a hub, so this condition also keeps the null pointer of
    // the last row from being used.
    if (c.runs != HubRuns::Unknown) {
      EXPECT_EQ(hub->LastRequest(), "runs\n --reconnect=10000");
    }
  }
}

}  // namespace
}  // namespace brisko
