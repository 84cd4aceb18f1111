/*
 * Drives an RFC 2217 client with no socket or real clock: server bytes go in as Telnet words, and
 * the client's answers come back spelt the same way for comparison. The fixture holds one client,
 * the last data it decoded and a clock that a test moves by hand. A test calls Start, lets the
 * server agree with DO 44 or refuse with DONT 44, then gives settings, lines or purges. Time
 * limits are reached by advancing the clock and calling Expire. Start stands for a new connection,
 * so some tests call it repeatedly on the same client to see what is kept and what is forgotten.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Client.h"
#include "TelnetText.h"

namespace brisko::rfc2217 {
namespace {

using test::Bytes;
using test::Spell;

// The client offers option 44, the COM port option, and asks for binary (0) and suppress-go-ahead
// (3) in both directions. Later answers from the server to these requests need no reply.
constexpr const char* kOpening = "IAC WILL 44 IAC WILL 0 IAC DO 0 IAC WILL 3 IAC DO 3";
// What ser2net 4.3 sends as a connection opens.
constexpr const char* kSer2netOpening = "IAC WILL 3 IAC DO 3 IAC WILL 1 IAC DONT 1 IAC DO 0 IAC WILL 0 IAC DO 44";
// Command 10 sets the line-state mask and 11 the modem-state mask. The modem mask is 255, which is
// also IAC, so it is doubled inside the subnegotiation; the third IAC belongs to the closing IAC
// SE.
constexpr const char* kMasks = "IAC SB 44 10 30 IAC SE IAC SB 44 11 IAC IAC IAC SE";

const PortSettings k19200_7E2_RtsCts{
    .baud = 19200, .stopBits = StopBits::Two, .flow = FlowControl::RtsCts, .line = {7, Parity::Even}};
// One command per setting, in the order baud, data size, parity, stop bits, flow control. The baud
// rate is four bytes, high byte first: 75 * 256 = 19200. Parity 3 is even, and control value 3 is
// RTS/CTS.
constexpr const char* k19200_7E2_RtsCtsBytes =
    "IAC SB 44 1 0 0 75 0 IAC SE IAC SB 44 2 7 IAC SE IAC SB 44 3 3 IAC SE IAC SB 44 4 2 IAC SE "
    "IAC SB 44 5 3 IAC SE";

class ClientTest : public testing::Test {
 protected:
  // Server bytes in, spelt answers out; the data bytes land in `data`.
  std::string Receive(const std::string& words) {
    std::string bytes = Bytes(words);
    std::string out;
    // Receive decodes in place: it moves the data to the front of `bytes`, appends its answers to
    // `out` and returns the data's length. The argument is evaluated before substr runs, so substr
    // already sees the decoded bytes.
    data = bytes.substr(0, client.Receive(bytes, out));
    return Spell(out);
  }
  std::string Configure(const PortSettings& settings) {
    std::string out;
    client.Configure(settings, out);
    return Spell(out);
  }
  std::string SetLines(const ProgramLines& lines) {
    std::string out;
    client.Configure(lines, out);
    return Spell(out);
  }
  std::string Start() {
    std::string out;
    client.Start(out);
    return Spell(out);
  }

  Client::Clock::time_point now{std::chrono::seconds(100)};
  // The client reads `now` through this function, so a test that advances `now` moves the client's
  // time too. `now` is declared first, so it is set before the client is built.
  Client client{[this] { return now; }};
  std::string data;
};

TEST_F(ClientTest, SendsSettingsGivenEarlyOnceTheServerAgrees) {
  EXPECT_EQ(Start(), Spell(Bytes(kOpening)));
  EXPECT_EQ(Configure(PortSettings{}), "") << "nothing before the server agrees";
  EXPECT_EQ(Configure(k19200_7E2_RtsCts), "");
  EXPECT_EQ(client.comPort(), ComPortStatus::Asked);
  // Only the latest settings go, after the answer to the server's WILL ECHO.
  EXPECT_EQ(Receive(kSer2netOpening), Spell(Bytes(std::string("IAC DONT 1 ") + k19200_7E2_RtsCtsBytes + " " + kMasks)));
  EXPECT_EQ(client.comPort(), ComPortStatus::Agreed);
  EXPECT_TRUE(client.negotiator().Local(0));
  EXPECT_TRUE(client.negotiator().Remote(0));
}

// Once the server has agreed, Configure sends at once and compares with what was last sent: the
// same settings again give nothing. The last step changes two of the five, so two commands go:
// baud 115200 = 1 * 65536 + 194 * 256, and stop size 1.
TEST_F(ClientTest, SendsOnlyWhatChangedAfterwards) {
  Start();
  EXPECT_EQ(Receive("IAC DO 44"), Spell(Bytes(kMasks))) << "no settings known yet";
  EXPECT_EQ(Configure(k19200_7E2_RtsCts), Spell(Bytes(k19200_7E2_RtsCtsBytes)));
  EXPECT_EQ(Configure(k19200_7E2_RtsCts), "");
  PortSettings faster = k19200_7E2_RtsCts;
  faster.baud = 115200;
  faster.stopBits = StopBits::One;
  EXPECT_EQ(Configure(faster), Spell(Bytes("IAC SB 44 1 0 1 194 0 IAC SE IAC SB 44 4 1 IAC SE")));
}

// Start forgets what was sent but keeps the settings themselves, so the new server gets all five
// without another Configure.
TEST_F(ClientTest, ANewConnectionGetsEverySettingAgain) {
  Start();
  Receive("IAC DO 44");
  Configure(k19200_7E2_RtsCts);
  EXPECT_EQ(Start(), Spell(Bytes(kOpening)));
  EXPECT_EQ(client.comPort(), ComPortStatus::Asked);
  EXPECT_EQ(Receive("IAC DO 44"), Spell(Bytes(std::string(k19200_7E2_RtsCtsBytes) + " " + kMasks)));
}

// Found by fuzzing: a server that turns the option off and on again was
// sent the masks at every turn, answers in proportion to its flapping.
TEST_F(ClientTest, AServerThatFlapsTheOptionGetsTheMasksOnce) {
  Start();
  // The server's own WILL 44 also counts as agreement: the client answers DO 44 and sends the
  // masks as it would after DO 44.
  EXPECT_EQ(Receive("IAC WILL 44"), Spell(Bytes(std::string("IAC DO 44 ") + kMasks)));
  for (int turn = 0; turn < 3; ++turn) {
    SCOPED_TRACE(turn);
    const std::string answers = Receive("IAC WONT 44 IAC WILL 44");
    EXPECT_EQ(answers.find(Spell(Bytes(kMasks))), std::string::npos) << answers;
    EXPECT_EQ(client.comPort(), ComPortStatus::Agreed);
  }
}

TEST_F(ClientTest, AfterARefusalCarriesDataAlone) {
  Start();
  Configure(k19200_7E2_RtsCts);
  // A command in the middle of data leaves no gap: 'a' and 'b' join up, and the doubled IAC
  // becomes one data byte 255.
  EXPECT_EQ(Receive("'a' IAC DONT 44 'b' IAC IAC"), "");
  EXPECT_EQ(client.comPort(), ComPortStatus::Refused);
  EXPECT_EQ(Spell(data), Spell(Bytes("'ab' 255")));
  PortSettings other = k19200_7E2_RtsCts;
  other.baud = 1200;
  EXPECT_EQ(Configure(other), "");
  std::string out;
  client.SendPurge(Purge::Both, out);
  EXPECT_EQ(out, "");
}

TEST_F(ClientTest, ARefusalHoldsForTheConnection) {
  Start();
  Configure(k19200_7E2_RtsCts);
  // All three commands arrive in one read. The first DO agrees, so settings and masks go; DONT
  // withdraws that and is answered WONT; the second DO is then declined with another WONT, since a
  // refusal stands until the next Start.
  EXPECT_EQ(Receive("IAC DO 44 IAC DONT 44 IAC DO 44"),
            Spell(Bytes(std::string(k19200_7E2_RtsCtsBytes) + " " + kMasks + " IAC WONT 44 IAC WONT 44")));
  EXPECT_EQ(client.comPort(), ComPortStatus::Refused);
  EXPECT_EQ(Receive("IAC DO 44"), "IAC WONT 44");
}

TEST_F(ClientTest, PurgesOnceAgreed) {
  Start();
  std::string out;
  client.SendPurge(Purge::Receive, out);
  EXPECT_EQ(out, "") << "not before the server agrees";
  Receive("IAC DO 44");
  client.SendPurge(Purge::Receive, out);
  // SendPurge appends to `out`, so both purges are compared together: 1 for the receive buffer,
  // then 3 for both buffers.
  client.SendPurge(Purge::Both, out);
  EXPECT_EQ(Spell(out), Spell(Bytes("IAC SB 44 12 1 IAC SE IAC SB 44 12 3 IAC SE")));
}

TEST_F(ClientTest, KeepsReportsFoundAmongData) {
  Start();
  Receive("IAC DO 44");
  // The baud answer (101) has three of its four bytes when a new IAC SB breaks it off. It counts
  // as one malformed piece and sets nothing, none of it leaks into the data, and the line-state
  // report after it is still read.
  EXPECT_EQ(Receive("'ab' IAC SB 44 107 48 IAC SE 'c' IAC IAC IAC SB 44 101 0 0 75 IAC SB 24 1 IAC SE "
                    "IAC SB 44 106 16 IAC SE"),
            "");
  EXPECT_EQ(Spell(data), Spell(Bytes("'abc' 255")));
  EXPECT_EQ(client.server().modemState(), 0x30);
  EXPECT_EQ(client.server().lineState(), 0x10);
  EXPECT_EQ(client.server().applied(), AppliedSettings{}) << "the cut-short answer is dropped";
  EXPECT_EQ(client.decoder().malformed(), 1U);
}

TEST_F(ClientTest, StartForgetsTheLastServersReports) {
  Start();
  Receive("IAC DO 44 IAC SB 44 107 48 IAC SE IAC SB 44 108 IAC SE IAC 'x'");
  EXPECT_TRUE(client.server().suspended());
  Start();
  EXPECT_EQ(client.server().modemState(), std::nullopt);
  EXPECT_FALSE(client.server().suspended());
  EXPECT_EQ(client.decoder().malformed(), 0U);
}

TEST_F(ClientTest, AnOptionNeverAnsweredIsToldOnceAndMayStillBeAgreed) {
  Start();
  EXPECT_EQ(client.NextDue(), now + Requests::kAnswerBound);
  // The bound is inclusive: one millisecond before it nothing is told, and exactly on it the
  // option is.
  now += Requests::kAnswerBound - std::chrono::milliseconds(1);
  EXPECT_FALSE(client.Expire().option);
  now += std::chrono::milliseconds(1);
  EXPECT_TRUE(client.Expire().option);
  EXPECT_EQ(client.comPort(), ComPortStatus::Unanswered);
  EXPECT_FALSE(client.Expire().option) << "told once";
  EXPECT_EQ(client.NextDue(), std::nullopt);
  EXPECT_EQ(Receive("IAC DO 44"), Spell(Bytes(kMasks)));
  EXPECT_EQ(client.comPort(), ComPortStatus::Agreed);
}

TEST_F(ClientTest, CommandsWaitForTheirAnswerWithinTheBound) {
  struct Case {
    const char* about;
    const char* answer;  // server bytes after the commands went
    // What Expire must hand back, in the order the commands were sent.
    std::vector<ComPortCommand> givenUp;
  };
  // An answer to a line setting settles its command whatever value it carries: 9600 (37 * 256 +
  // 128) will do for 19200, since the port may take something else. Flow control and purge must be
  // answered with the value that was asked, so 1 in place of 3 leaves both commands waiting.
  const std::vector<Case> cases = {
      {"every answer as asked",
       "IAC SB 44 101 0 0 75 0 IAC SE IAC SB 44 102 7 IAC SE IAC SB 44 103 3 IAC SE "
       "IAC SB 44 104 2 IAC SE IAC SB 44 105 3 IAC SE IAC SB 44 112 3 IAC SE",
       {}},
      {"the line settings answered with what the port took",
       "IAC SB 44 101 0 0 37 128 IAC SE IAC SB 44 102 8 IAC SE "
       "IAC SB 44 103 1 IAC SE IAC SB 44 104 1 IAC SE IAC SB 44 105 3 IAC SE IAC SB 44 112 3 IAC SE",
       {}},
      {"the baud rate as a one-byte code",
       "IAC SB 44 101 9 IAC SE IAC SB 44 102 7 IAC SE IAC SB 44 103 3 IAC SE "
       "IAC SB 44 104 2 IAC SE IAC SB 44 105 3 IAC SE IAC SB 44 112 3 IAC SE",
       {}},
      {"flow control and purge answered wrongly",
       "IAC SB 44 101 0 0 75 0 IAC SE IAC SB 44 102 7 IAC SE "
       "IAC SB 44 103 3 IAC SE IAC SB 44 104 2 IAC SE IAC SB 44 105 1 IAC SE IAC SB 44 112 1 IAC SE",
       {{ComPortCode::SetControl, 3}, {ComPortCode::PurgeData, 3}}},
      {"nothing answered",
       "",
       {{ComPortCode::SetBaudRate, 19200},
        {ComPortCode::SetDataSize, 7},
        {ComPortCode::SetParity, 3},
        {ComPortCode::SetStopSize, 2},
        {ComPortCode::SetControl, 3},
        {ComPortCode::PurgeData, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    Start();
    Receive("IAC DO 44");
    Configure(k19200_7E2_RtsCts);
    std::string out;
    client.SendPurge(Purge::Both, out);
    Receive(c.answer);
    // The rows share one client, so the last one, with no answer, also shows that Start cleared
    // the baud rate applied in the row before.
    EXPECT_EQ(client.server().applied().baud.has_value(), *c.answer != '\0');
    now += Requests::kAnswerBound;
    EXPECT_EQ(client.Expire().commands, c.givenUp);
    EXPECT_EQ(client.NextDue(), std::nullopt);
  }
}

// Three states, each with its own SET-CONTROL value: 8 is DTR on, 12 RTS off, 6 break off.
constexpr const char* kDtrOnRtsOffNoBreak = "IAC SB 44 5 8 IAC SE IAC SB 44 5 12 IAC SE IAC SB 44 5 6 IAC SE";

TEST_F(ClientTest, SendsTheProgramsLinesAfterItsSettingsOnceTheServerAgrees) {
  Start();
  Configure(k19200_7E2_RtsCts);
  EXPECT_EQ(SetLines({.rts = true}), "") << "nothing before the server agrees";
  // The second call replaces the first rather than adding to it: RTS is not named here, so it goes
  // out as off (12).
  EXPECT_EQ(SetLines({.dtr = true}), "");
  EXPECT_EQ(Receive("IAC DO 44"),
            Spell(Bytes(std::string(k19200_7E2_RtsCtsBytes) + " " + kDtrOnRtsOffNoBreak + " " + kMasks)))
      << "the latest lines, whole";
}

TEST_F(ClientTest, SendsOnlyTheLinesThatChangedAndAllAgainOnANewConnection) {
  Start();
  Receive("IAC DO 44");
  EXPECT_EQ(SetLines({.dtr = true}), Spell(Bytes(kDtrOnRtsOffNoBreak)));
  EXPECT_EQ(SetLines({.dtr = true}), "");
  EXPECT_EQ(SetLines({.dtr = true, .breakOn = true}), Spell(Bytes("IAC SB 44 5 5 IAC SE")));
  // Against DTR and break on, this changes all three: DTR off (9), RTS on (11), break off (6).
  EXPECT_EQ(SetLines({.rts = true}), Spell(Bytes("IAC SB 44 5 9 IAC SE IAC SB 44 5 11 IAC SE IAC SB 44 5 6 IAC SE")));
  Start();
  EXPECT_EQ(Receive("IAC DO 44"),
            Spell(Bytes(std::string("IAC SB 44 5 9 IAC SE IAC SB 44 5 11 IAC SE IAC SB 44 5 6 IAC SE ") + kMasks)));
  std::string out;
  // Sends the lines again although nothing changed since the last time, where SetLines would stay
  // silent.
  client.SendSettingsAgain(out);
  EXPECT_EQ(Spell(out), Spell(Bytes("IAC SB 44 5 9 IAC SE IAC SB 44 5 11 IAC SE IAC SB 44 5 6 IAC SE")))
      << "no settings were given: the lines alone";
}

TEST_F(ClientTest, SendsNoLinesToAServerThatRefused) {
  Start();
  Receive("IAC DONT 44");
  EXPECT_EQ(SetLines({.dtr = true, .rts = true}), "");
}

// The server answers flow control, break, DTR and RTS apart: one answer
// does not stand for another's.
TEST_F(ClientTest, SetControlIsAnsweredPerStateOfThePort) {
  struct Case {
    const char* about;
    const char* answer;
    std::vector<ComPortCommand> givenUp;
  };
  // Flow control sends 3, and the lines send 8, 12 and 6, all under the same command code. In the
  // second row the 9 (DTR off) does not settle the 8 (DTR on), while 3, 12 and 6 settle their own,
  // so 8 alone is given up.
  const std::vector<Case> cases = {
      {"the lines alone answered",
       "IAC SB 44 105 8 IAC SE IAC SB 44 105 12 IAC SE IAC SB 44 105 6 IAC SE",
       {{ComPortCode::SetControl, 3}}},
      {"dtr answered with another state",
       "IAC SB 44 105 3 IAC SE IAC SB 44 105 9 IAC SE IAC SB 44 105 12 IAC SE IAC SB 44 105 6 IAC SE",
       {{ComPortCode::SetControl, 8}}},
      {"none answered",
       "",
       {{ComPortCode::SetControl, 3},
        {ComPortCode::SetControl, 8},
        {ComPortCode::SetControl, 12},
        {ComPortCode::SetControl, 6}}},
      // Last, so that the lines it leaves are checked below.
      {"each answered",
       "IAC SB 44 105 3 IAC SE IAC SB 44 105 8 IAC SE IAC SB 44 105 12 IAC SE IAC SB 44 105 6 IAC SE",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    Start();
    Receive("IAC DO 44");
    Configure({.flow = FlowControl::RtsCts});
    SetLines({.dtr = true});
    // The four line settings are answered in every row, so only SET-CONTROL commands can be left
    // when the bound passes.
    Receive(std::string("IAC SB 44 101 0 0 37 128 IAC SE IAC SB 44 102 8 IAC SE IAC SB 44 103 1 IAC SE "
                        "IAC SB 44 104 1 IAC SE ") +
            c.answer);
    now += Requests::kAnswerBound;
    EXPECT_EQ(client.Expire().commands, c.givenUp);
  }
  EXPECT_EQ(client.server().applied().dtr, true);
  EXPECT_EQ(client.server().applied().rts, false);
}

TEST_F(ClientTest, AsksForTheModemStateOnlyOfAServerThatNeverNotifiesIt) {
  Start();
  std::string out;
  EXPECT_FALSE(client.AskModemState(out)) << "not before the option is agreed";
  Receive("IAC DO 44");
  EXPECT_FALSE(client.AskModemState(out)) << "the server may notify as the mask arrives";
  // After the agreement the client gives the server one answer bound to notify by itself before it
  // asks.
  now += Requests::kAnswerBound;
  EXPECT_TRUE(client.AskModemState(out));
  EXPECT_EQ(Spell(out), Spell(Bytes("IAC SB 44 7 0 IAC SE")));
  EXPECT_FALSE(client.AskModemState(out)) << "at a slow interval";
  now += Client::kModemStatePoll;
  EXPECT_TRUE(client.AskModemState(out));
  // 107 is the server's modem-state notice, and one is enough to end the asking, even when another
  // poll interval has passed.
  Receive("IAC SB 44 107 16 IAC SE");
  now += Client::kModemStatePoll;
  EXPECT_FALSE(client.AskModemState(out)) << "a server that notified is not asked";
}

}  // namespace
}  // namespace brisko::rfc2217
