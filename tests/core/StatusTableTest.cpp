// The hub's status in words: the table that brisko and the status window
// show, and the hint of one row, in every state and with every count.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "StatusSamples.h"
#include "StatusTable.h"

namespace brisko {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Builds status documents by hand and compares the words made from them: cells of the full and the
// brief table, byte counts, the hub's line and the hint of a bridge. Busy, NotFound and
// Rfc2217Refused give bridges with known values, and tests change single fields of such a bridge
// for a further case. Answered and Unanswered wrap them in the StatusAnswer that BridgeHint takes.
// Times are fixed and the fixture sets the time zone, so the expected clock times do not depend on
// the machine.
constexpr StatusTime At(int hour, int minute, int second) { return test::DecemberSixteenth(hour, minute, second); }

BridgeStatus Bridge(const std::string& port, std::string server, BridgeState state) {
  return test::LiveBridge(port, "/p/" + port, std::move(server), 7000, state);
}

// A connected bridge with traffic both ways, one held back and drops in one direction.
BridgeStatus Busy() {
  BridgeStatus bridge = Bridge("COM5", "127.0.0.1", BridgeState::Connected);
  bridge.since = At(9, 50, 1);
  // The numbers add up: 12 bytes are 10 delivered and 2 held back, and in the other direction 9
  // are 7 delivered and 2 dropped.
  bridge.toServer = {12, 10, 2, {}};
  bridge.toPort = {9, 7, 0, {2, 0, 0}};
  bridge.holders = {{4321, "picocom"}, {4400, "cat"}};
  // Older than `since` by three seconds: the last error is still shown after the connection has
  // succeeded.
  bridge.lastError = StatusError{"Connection refused", At(9, 49, 58)};
  return bridge;
}

BridgeStatus NotFound() {
  BridgeStatus bridge = Bridge("COM6", "device.invalid", BridgeState::HostNotFound);
  // Waiting times are rounded up to whole seconds: 4200 ms is shown as 5 s, while the 1000 ms of
  // Rfc2217Refused stays 1 s.
  bridge.retryIn = 4200ms;
  // Five different numbers, so that two reasons exchanged in the text would show.
  bridge.toServer.dropped = {1, 2, 3, 4, 5};
  bridge.lastError = StatusError{"Name or service not known", At(9, 51, 0)};
  return bridge;
}

BridgeStatus Rfc2217Refused() {
  BridgeStatus bridge = Bridge("COM7", "::1", BridgeState::Refused);
  bridge.protocol = BridgeProtocol::Rfc2217;
  bridge.retryIn = 1000ms;
  // Three cases are told apart: no list at all shows "-", an empty list "none yet", and a filled
  // one its values in words, as "9600 baud, CTS on".
  bridge.remote = std::vector<RemoteValue>{{"baud", "9600"}, {"cts", "true"}};
  return bridge;
}

// After TZ is changed, tzset makes the C library take it over; not every time conversion rereads
// the variable by itself. Both must happen before the first test puts a time into words.
class StatusWords : public testing::Test {
 protected:
  // Clock times are local: the expectations are written for UTC.
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST_F(StatusWords, TableHasALinePerBridgeInTheDocumentsOrder) {
  // COM1 stands last although it would sort first, so a table that sorted its rows would fail.
  const StatusDocument document{HubSummary{1234, At(9, 50, 0)},
                                {Busy(), NotFound(), Bridge("COM1", "h", BridgeState::Waiting)}};
  // Reasons with a count of zero and directions without drops are left out of the Dropped cell,
  // and with no drops at all it says "none". Cells without a value hold "-", so the columns stay
  // aligned.
  EXPECT_THAT(
      StatusTable(document),
      ElementsAre(
          StatusLine{"Port", "State", "Server", "To server", "To port", "Dropped", "Program", "Last error", "Path"},
          StatusLine{"COM5", "connected since 09:50:01", "127.0.0.1:7000", "10 (2 held)", "7", "to port: 2 no program",
                     "picocom (4321), cat (4400)", "Connection refused (09:49:58)", "/p/COM5"},
          StatusLine{"COM6", "host not found (retry in 5 s)", "device.invalid:7000", "0", "0",
                     "to server: 1 no program, 2 no connection, 3 connect failed, 4 no hub, 5 link lost", "-",
                     "Name or service not known (09:51:00)", "/p/COM6"},
          StatusLine{"COM1", "waiting for a program", "h:7000", "0", "0", "none", "-", "-", "/p/COM1"}));
}

TEST_F(StatusWords, TableShowsWhatServersConfirmedWhenOneDid) {
  BridgeStatus nothingYet = Rfc2217Refused();
  nothingYet.port = "COM8";
  nothingYet.remote = std::vector<RemoteValue>{};
  // One bridge with a remote list is enough to add the column to the whole table; Busy has no list
  // and gets "-".
  const auto table = StatusTable({HubSummary{1, std::nullopt}, {Busy(), Rfc2217Refused(), nothingYet}});
  // Stops the test when lines are missing, since the checks below index into the table.
  ASSERT_EQ(table.size(), 4U);
  EXPECT_EQ(table[0].back(), "Server settings");
  EXPECT_EQ(table[1].back(), "-");
  EXPECT_THAT(table[2], ElementsAre("COM7", "refused (retry in 1 s)", "[::1]:7000 (RFC 2217)", "0", "0", "none", "-",
                                    "-", "/p/COM7", "9600 baud, CTS on"));
  EXPECT_EQ(table[3].back(), "none yet");
}

const LeftOutBridge kBlocked{2, "COM7", "cannot publish /p/COM7: something else is there"};
// An empty port name makes the table fall back on the number, here "pair 9".
const LeftOutBridge kNoPair{9, "", "no such port pair; install it with brisko-pairs"};

TEST_F(StatusWords, TableNamesEachBridgeLeftOutWithItsReason) {
  const auto table = StatusTable({HubSummary{1, std::nullopt}, {Busy()}, {kBlocked, kNoPair}});
  ASSERT_EQ(table.size(), 4U);
  // Lines for bridges left out follow the served ones and are filled up with "-" to the nine
  // columns of the heading.
  EXPECT_THAT(table[2], ElementsAre("COM7", "left out: cannot publish /p/COM7: something else is there", "-", "-", "-",
                                    "-", "-", "-", "-"));
  EXPECT_EQ(table[3][0], "pair 9") << "a pair that the hub does not know has no port name";
  EXPECT_EQ(table[3][1], "left out: no such port pair; install it with brisko-pairs");
}

TEST_F(StatusWords, BriefTableHasAFewWordsPerBridge) {
  BridgeStatus heavy = NotFound();
  // 123456789 / 1048576 is 117.74, shown as "117.7 MiB"; 99999 below is the largest count still
  // written in plain digits.
  heavy.toServer.delivered = 123456789;
  heavy.toPort.delivered = 99999;
  const StatusDocument document{HubSummary{1234, At(9, 50, 0)}, {Busy(), heavy, Rfc2217Refused()}, {kBlocked}};
  // The state comes without time or retry, and Program names the first holder and how many more
  // there are: picocom and cat give "picocom +1". The line of a bridge left out has two cells
  // here, without filling.
  EXPECT_THAT(StatusSummaryTable(document),
              ElementsAre(StatusLine{"Port", "State", "Server", "To server", "To port", "Program"},
                          StatusLine{"COM5", "connected", "127.0.0.1:7000", "10", "7", "picocom +1"},
                          StatusLine{"COM6", "host not found", "device.invalid:7000", "117.7 MiB", "99999", "-"},
                          StatusLine{"COM7", "refused", "[::1]:7000", "0", "0", "-"},
                          StatusLine{"COM7", "left out: cannot publish /p/COM7: something else is there"}));
}

TEST_F(StatusWords, CountsFitNineCharacters) {
  // The pair around 1023949 marks the change of unit. 1023948 / 1024 is 999.949 and rounds to
  // 999.9, but 1023949 / 1024 is 999.9502 and would round to "1000.0 KiB", ten characters, so it
  // moves on to "1.0 MiB".
  const std::vector<std::pair<std::uint64_t, const char*>> rows = {{0, "0"},
                                                                   {99999, "99999"},
                                                                   {100000, "97.7 KiB"},
                                                                   {1023948, "999.9 KiB"},
                                                                   {1023949, "1.0 MiB"},
                                                                   {1048576ULL * 1024 * 5, "5.0 GiB"},
                                                                   {UINT64_MAX, "16.0 EiB"}};
  for (const auto& [count, text] : rows) EXPECT_EQ(CountText(count), text) << count;
}

TEST_F(StatusWords, TableWithoutBridgesIsItsHeading) {
  EXPECT_EQ(StatusTable({HubSummary{1, std::nullopt}, {}}).size(), 1U);
}

TEST_F(StatusWords, HubLineSaysWhenItStartedIfKnown) {
  EXPECT_EQ(HubLine({1234, At(9, 50, 0)}), "Hub 1234, started 09:50:00");
  EXPECT_EQ(HubLine({1234, std::nullopt}), "Hub 1234");
}

StatusAnswer Answered(std::vector<BridgeStatus> bridges) {
  StatusAnswer answer;
  answer.outcome = StatusOutcome::Answered;
  answer.document = {HubSummary{1234, std::nullopt}, std::move(bridges)};
  return answer;
}

StatusAnswer Unanswered(StatusOutcome outcome, std::string reason) {
  StatusAnswer answer;
  answer.outcome = outcome;
  answer.reason = std::move(reason);
  return answer;
}

TEST_F(StatusWords, HintTellsEverythingTheHubSaysOfTheBridge) {
  // The bridge asked for is second in the document, so it has to be found by its port name and not
  // by its position.
  EXPECT_EQ(BridgeHint(Answered({NotFound(), Busy()}), "COM5"),
            "COM5: connected since 09:50:01\n"
            "Server: 127.0.0.1:7000\n"
            "Bytes: 10 (2 held) to the server, 7 to the port\n"
            "Dropped: to port: 2 no program\n"
            "Program: picocom (4321), cat (4400)\n"
            "Last error: Connection refused (09:49:58)");
  // The line with the server settings appears only for a bridge that has a remote list, while
  // Program and Last error stay with "-" when there is nothing to tell.
  EXPECT_EQ(BridgeHint(Answered({Rfc2217Refused()}), "COM7"),
            "COM7: refused (retry in 1 s)\n"
            "Server: [::1]:7000 (RFC 2217)\n"
            "Bytes: 0 to the server, 0 to the port\n"
            "Dropped: none\n"
            "Program: -\n"
            "Last error: -\n"
            "Server settings: 9600 baud, CTS on");
}

TEST_F(StatusWords, HintOfABridgeLeftOutSaysWhy) {
  StatusAnswer answer = Answered({Busy()});
  // COM7 is not among the served bridges, so the hint has to look into this list too before it
  // calls a port not served.
  answer.document.leftOut = {kBlocked};
  EXPECT_EQ(BridgeHint(answer, "COM7"), "COM7: left out: cannot publish /p/COM7: something else is there");
}

TEST_F(StatusWords, HintEndsWithTheServersWordsAndWhatToChange) {
  BridgeStatus bridge = Busy();
  bridge.serverWords = "Port already in use";
  bridge.hint = "the server speaks Telnet: use --protocol rfc2217";
  const std::string hint = BridgeHint(Answered({bridge}), bridge.port);
  // The cut runs to the end of the hint, so this also proves that nothing follows these two lines.
  // If the first were absent, find would give npos and substr would throw, which fails the test.
  EXPECT_EQ(hint.substr(hint.find("\nThe server said")),
            "\nThe server said: Port already in use\nHint: the server speaks Telnet: use --protocol rfc2217");
}

TEST_F(StatusWords, HintSaysWhyTheHubSaysNothingOfTheBridge) {
  EXPECT_EQ(BridgeHint(Answered({Busy()}), "COM9"), "COM9: not served by the running hub");
  // With no hub the reason is dropped, because the plain statement is enough; a bad answer keeps
  // its reason, as a hub may be running then.
  EXPECT_EQ(
      BridgeHint(Unanswered(StatusOutcome::NoHub, "cannot connect to /p/.hub.status: Connection refused"), "COM5"),
      "No hub runs.");
  EXPECT_EQ(BridgeHint(Unanswered(StatusOutcome::BadAnswer, "no answer within 1 s"), "COM5"),
            "No live status: no answer within 1 s");
}

}  // namespace
}  // namespace brisko
