/*
 * Drives a Negotiator with telnet option requests and checks the bytes it answers and the state it
 * reports afterwards. Each test calls Open first, which writes the client's own requests and
 * clears what an earlier connection left; Receive then turns worded pairs into calls of Received
 * and collects the answers in a string of its own, apart from the opening. The table checks one
 * request after a given history, and the last two tests check that the answers stay bounded when a
 * server keeps asking.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Negotiator.h"
#include "TelnetText.h"

namespace brisko::rfc2217 {
namespace {

using test::Bytes;
using test::Spell;

// Hands the negotiator each "VERB option" pair of `words`; returns its answers.
std::string Receive(Negotiator& negotiator, const std::string& words) {
  // Starts empty on each call, so the result holds the answers to these pairs alone, joined in
  // order.
  std::string out;
  std::istringstream pairs(words);
  std::string verb;
  std::string option;
  // Stops at the end of the text, so an empty string makes no call and a verb without an option is
  // dropped.
  while (pairs >> verb >> option) {
    // The verb and the option must each become exactly one byte, because only the first two bytes
    // are passed on.
    const std::string bytes = Bytes(verb) + Bytes(option);
    negotiator.Received(static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint8_t>(bytes[1]), out);
  }
  return out;
}

TEST(NegotiatorTest, OpensByAskingForEveryOptionItWants) {
  Negotiator negotiator;
  std::string out;
  negotiator.Open(out);
  // Option 44 is asked for in one direction only, options 0 and 3 in both.
  EXPECT_EQ(Spell(out), "IAC WILL 44 IAC WILL 0 IAC DO 0 IAC WILL 3 IAC DO 3");
  EXPECT_EQ(negotiator.comPort(), ComPortStatus::Asked);
}

TEST(NegotiatorTest, OpeningAgainForgetsTheLastConnection) {
  Negotiator negotiator;
  std::string out;
  negotiator.Open(out);
  // Leaves two things behind for the second Open to clear: a refused com port option and option 0
  // active on the server's side.
  Receive(negotiator, "DONT 44 WILL 0");
  negotiator.Open(out);
  EXPECT_EQ(negotiator.comPort(), ComPortStatus::Asked);
  EXPECT_FALSE(negotiator.Remote(0));
  // Without the reset this would be answered with IAC WONT 44, as in the row
  // do_com_port_after_a_refusal_refused.
  EXPECT_EQ(Receive(negotiator, "DO 44"), "") << "the refusal of the last connection is forgotten";
  EXPECT_EQ(negotiator.comPort(), ComPortStatus::Agreed);
}

// Rows about other options leave comPort at its default, and so also check that they don't disturb
// the com port's status.
struct NegotiationCase {
  std::string name;
  std::string before;    // what the server said since the opening, "VERB option" pairs
  std::string received;  // one pair
  std::string answer;    // bytes as words
  bool local;            // the client does the option afterwards
  bool remote;           // the server does it afterwards
  ComPortStatus comPort = ComPortStatus::Asked;
};

class NegotiationTest : public testing::TestWithParam<NegotiationCase> {};

TEST_P(NegotiationTest, AnswersWithoutLooping) {
  const NegotiationCase& row = GetParam();
  Negotiator negotiator;
  std::string opening;
  negotiator.Open(opening);
  // The answers to the history are dropped here; the row's answer covers the last request alone.
  Receive(negotiator, row.before);
  EXPECT_EQ(Spell(Receive(negotiator, row.received)), Spell(Bytes(row.answer)));
  // Reads the number after the space, 44 for "DO 44", so the option in received must be written in
  // decimal.
  const auto option = static_cast<std::uint8_t>(std::stoi(row.received.substr(row.received.find(' ') + 1)));
  EXPECT_EQ(negotiator.Local(option), row.local);
  EXPECT_EQ(negotiator.Remote(option), row.remote);
  EXPECT_EQ(negotiator.comPort(), row.comPort);
}

constexpr auto kAsked = ComPortStatus::Asked;
constexpr auto kAgreed = ComPortStatus::Agreed;
constexpr auto kRefused = ComPortStatus::Refused;

// A reply to one of the client's own requests gets no answer, nor does a repeat of what is already
// in force; otherwise two sides could go on acknowledging each other forever. A refusal of option
// 44 lasts for the connection: after DONT 44, a later DO 44 gets WONT. Option 0 may come back:
// after WILL 0 WONT 0, another WILL 0 gets DO 0. Either direction is enough for Agreed, so WILL 44
// followed by DONT 44 still leaves it agreed.
INSTANTIATE_TEST_SUITE_P(
    Rows, NegotiationTest,
    testing::Values(
        NegotiationCase{"do_com_port_agrees_without_answer", "", "DO 44", "", true, false, kAgreed},
        NegotiationCase{"dont_com_port_refuses_without_answer", "", "DONT 44", "", false, false, kRefused},
        NegotiationCase{"wont_com_port_speaks_of_the_servers_side_alone", "", "WONT 44", "", false, false, kAsked},
        NegotiationCase{"wont_com_port_after_agreeing_changes_nothing", "DO 44", "WONT 44", "", true, false, kAgreed},
        NegotiationCase{"dont_com_port_after_agreeing_acknowledged", "DO 44", "DONT 44", "IAC WONT 44", false, false,
                        kRefused},
        NegotiationCase{"repeated_do_com_port_not_answered", "DO 44", "DO 44", "", true, false, kAgreed},
        NegotiationCase{"do_com_port_after_a_refusal_refused", "DONT 44", "DO 44", "IAC WONT 44", false, false,
                        kRefused},
        NegotiationCase{"do_com_port_after_taking_it_back_refused", "DO 44 DONT 44", "DO 44", "IAC WONT 44", false,
                        false, kRefused},
        NegotiationCase{"do_com_port_after_wont_agrees", "WONT 44", "DO 44", "", true, false, kAgreed},
        NegotiationCase{"will_com_port_offered_is_agreed", "", "WILL 44", "IAC DO 44", false, true, kAgreed},
        NegotiationCase{"will_com_port_after_a_refusal_refused", "DONT 44", "WILL 44", "IAC DONT 44", false, false,
                        kRefused},
        NegotiationCase{"dont_com_port_after_offering_it_keeps_the_offer", "WILL 44", "DONT 44", "", false, true,
                        kAgreed},
        NegotiationCase{"wont_com_port_after_offering_it_refuses", "WILL 44 DONT 44", "WONT 44", "IAC DONT 44", false,
                        false, kRefused},
        NegotiationCase{"will_binary_answers_our_do", "", "WILL 0", "", false, true},
        NegotiationCase{"do_binary_answers_our_will", "", "DO 0", "", true, false},
        NegotiationCase{"dont_binary_refuses_without_answer", "", "DONT 0", "", false, false},
        NegotiationCase{"wont_binary_after_agreeing_acknowledged", "WILL 0", "WONT 0", "IAC DONT 0", false, false},
        NegotiationCase{"dont_binary_after_agreeing_acknowledged", "DO 0", "DONT 0", "IAC WONT 0", false, false},
        NegotiationCase{"binary_turned_off_is_not_asked_again", "WILL 0 WONT 0", "WONT 0", "", false, false},
        NegotiationCase{"will_binary_again_after_turning_it_off", "WILL 0 WONT 0", "WILL 0", "IAC DO 0", false, true},
        NegotiationCase{"will_suppress_go_ahead_answers_our_do", "", "WILL 3", "", false, true},
        NegotiationCase{"do_suppress_go_ahead_answers_our_will", "", "DO 3", "", true, false},
        NegotiationCase{"will_echo_refused", "", "WILL 1", "IAC DONT 1", false, false},
        NegotiationCase{"do_echo_refused", "", "DO 1", "IAC WONT 1", false, false},
        NegotiationCase{"will_unknown_refused_each_time", "WILL 24", "WILL 24", "IAC DONT 24", false, false},
        NegotiationCase{"do_unknown_refused_each_time", "DO 24", "DO 24", "IAC WONT 24", false, false},
        NegotiationCase{"wont_unknown_not_answered", "", "WONT 24", "", false, false},
        NegotiationCase{"dont_unknown_not_answered", "", "DONT 24", "", false, false},
        NegotiationCase{"do_option_255_refused", "", "DO 255", "IAC WONT 255", false, false},
        NegotiationCase{"a_fifth_will_unknown_not_answered", "WILL 5 WILL 5 WILL 5 WILL 5", "WILL 5", "", false, false},
        NegotiationCase{"a_fifth_switch_on_not_answered", "WILL 1 WILL 1 WILL 1 WILL 1", "WILL 0", "", false, true}),
    [](const auto& row) { return row.param.name; });

// A server that repeats a request, or switches an option on and off, gets
// a few answers per option and then none: what the client owes it stays
// bounded however long it goes on.
TEST(NegotiatorTest, CutsALoopAfterAFewAnswersPerOption) {
  // An answer is three bytes: IAC, the verb and the option.
  constexpr std::size_t kAnswerBytes = std::size_t{3} * Negotiator::kAnswerLimit;
  struct Case {
    const char* about;
    std::string words;  // repeated 1000 times
    // The total for all 1000 repetitions, not for one.
    std::size_t answerBytes;
    // The option that loopCut must name, or nothing if no answer was held back.
    std::optional<std::uint8_t> cut;
  };
  // In the second case the first WILL 0 merely answers the client's DO. After that WONT gets DONT
  // and WILL gets DO, and both kinds of answer draw on the same limit for option 0. In the last
  // case the first pair answers the opening and the rest repeat a state already reached, so no
  // bytes are sent and no loop is cut.
  const std::vector<Case> cases = {
      {"a repeated refused request", "WILL 5 ", kAnswerBytes, 5},
      {"an option switched on and off", "WILL 0 WONT 0 ", kAnswerBytes, 0},
      {"the com port option asked and taken back", "DO 44 DONT 44 ", kAnswerBytes, 44},
      {"answers to the client's requests", "DO 0 WILL 0 ", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    // A new negotiator for each case, so that answers used up in one don't count in the next.
    Negotiator negotiator;
    std::string out;
    negotiator.Open(out);
    std::string words;
    for (int i = 0; i < 1000; ++i) words += c.words;
    EXPECT_EQ(Receive(negotiator, words).size(), c.answerBytes);
    EXPECT_EQ(negotiator.loopCut(), c.cut);
  }
}

// The limit is kept per option, so asking for all 256 in turn can't get past it: 2560 requests may
// cost at most 256 times the limit in answers.
TEST(NegotiatorTest, EveryOptionAtOnceStillCostsAFewAnswersEach) {
  Negotiator negotiator;
  std::string out;
  negotiator.Open(out);
  std::string words;
  for (int round = 0; round < 10; ++round) {
    for (int option = 0; option < 256; ++option) words += "WILL " + std::to_string(option) + " ";
  }
  // An upper bound and not an exact size, because some options, such as 0 and 3, were asked for by
  // the client and their WILL needs no answer.
  EXPECT_LE(Receive(negotiator, words).size(), std::size_t{256} * 3 * Negotiator::kAnswerLimit);
  negotiator.Open(out);
  EXPECT_EQ(negotiator.loopCut(), std::nullopt) << "a new connection starts with a clean slate";
}

}  // namespace
}  // namespace brisko::rfc2217
