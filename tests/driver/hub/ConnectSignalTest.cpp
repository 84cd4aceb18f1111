// A CUSE port's connect signal over a clock moved by hand: wanted while the
// program holds its line on, for the disconnect delay after it drops, and
// while the bytes it wrote before are on their way.

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <string>
#include <vector>

#include "ConnectSignal.h"
#include "FakeAlarm.h"

namespace brisko::hub::test {
namespace {

using namespace std::chrono_literals;
using State = ConnectSignal::State;

// The rows count in terms of this delay, so they keep their meaning if it changes.
constexpr auto kDelay = 500ms;

// One event and the state it must lead to. Only the field that belongs to `kind` is read; the
// helpers below leave the other at zero.
struct Step {
  enum class Kind { Lines, Pass, Delivered } kind;
  int lines = 0;                     // Lines: the program's outputs
  std::chrono::milliseconds pass{};  // Pass: time that goes by
  State then = State::Off;           // the state after the step
};

Step Lines(int lines, State then) { return {Step::Kind::Lines, lines, {}, then}; }
Step Pass(std::chrono::milliseconds time, State then) { return {Step::Kind::Pass, 0, time, then}; }
Step Delivered(State then) { return {Step::Kind::Delivered, 0, {}, then}; }

struct SignalCase {
  std::string name;
  int line;
  bool bytesUnderWay;
  std::vector<Step> steps;
  // How many times the signal must report going off over the whole row.
  int offsTold;
};

class ConnectSignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(ConnectSignalTest, FollowsTheLineWithTheDisconnectDelay) {
  const SignalCase& row = GetParam();
  FakeAlarm alarm;
  bool underWay = row.bytesUnderWay;
  int offs = 0;
  // The signal asks the first callback whether bytes are still under way and calls the second when
  // it goes off. Both capture by reference, so a later step can change the answer.
  ConnectSignal signal(alarm, row.line, kDelay, {[&underWay] { return underWay; }, [&offs] { ++offs; }});
  EXPECT_EQ(signal.state(), State::Off);
  for (std::size_t at = 0; at < row.steps.size(); ++at) {
    SCOPED_TRACE("step " + std::to_string(at));
    const Step& step = row.steps[at];
    switch (step.kind) {
      case Step::Kind::Lines:
        signal.Lines(step.lines);
        break;
      case Step::Kind::Pass:
        alarm.Pass(step.pass);
        break;
      case Step::Kind::Delivered:
        // Cleared before the call, so that a signal that asks again while handling it finds
        // nothing under way.
        underWay = false;
        signal.Delivered();
        break;
    }
    EXPECT_EQ(signal.state(), step.then);
    // Lingering and Draining still want the connection; only Off gives it up.
    EXPECT_EQ(signal.Wanted(), step.then != State::Off);
  }
  // Compared after the last step, so a notice given twice shows, as does one given for being off
  // from the start.
  EXPECT_EQ(offs, row.offsTold);
}

// The delay ends exactly on time: at 499 ms the signal still lingers, and 1 ms later it is off.
// After a second drop it counts from there: 250 ms and then 251 ms make 501 since the first drop,
// yet the signal lingers. Draining has no time limit here and ends by delivery or by the line
// coming back. Each Lines step gives the full set of outputs, so DTR alone drops RTS.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConnectSignalTest,
    testing::Values(
        SignalCase{"off_until_raised",
                   TIOCM_DTR,
                   false,
                   {Lines(0, State::Off), Pass(10s, State::Off), Lines(TIOCM_DTR, State::On)},
                   0},
        SignalCase{"lingers_for_the_delay_once_dropped",
                   TIOCM_DTR,
                   false,
                   {Lines(TIOCM_DTR, State::On), Lines(0, State::Lingering), Pass(kDelay - 1ms, State::Lingering),
                    Pass(1ms, State::Off), Pass(10s, State::Off)},
                   1},
        SignalCase{"raised_again_while_lingering_never_goes_off",
                   TIOCM_DTR,
                   false,
                   {Lines(TIOCM_DTR, State::On), Lines(0, State::Lingering), Pass(kDelay / 2, State::Lingering),
                    Lines(TIOCM_DTR | TIOCM_RTS, State::On), Pass(10s, State::On)},
                   0},
        SignalCase{"a_new_drop_starts_the_delay_anew",
                   TIOCM_DTR,
                   false,
                   {Lines(TIOCM_DTR, State::On), Lines(0, State::Lingering), Pass(kDelay / 2, State::Lingering),
                    Lines(TIOCM_DTR, State::On), Lines(0, State::Lingering), Pass(kDelay / 2 + 1ms, State::Lingering),
                    Pass(kDelay, State::Off)},
                   1},
        SignalCase{"bytes_under_way_go_first",
                   TIOCM_DTR,
                   true,
                   {Lines(TIOCM_DTR, State::On), Lines(0, State::Lingering), Pass(kDelay, State::Draining),
                    Pass(10s, State::Draining), Delivered(State::Off)},
                   1},
        SignalCase{"raised_while_draining",
                   TIOCM_DTR,
                   true,
                   {Lines(TIOCM_DTR, State::On), Lines(0, State::Lingering), Pass(kDelay, State::Draining),
                    Lines(TIOCM_DTR, State::On), Delivered(State::On)},
                   0},
        SignalCase{"the_other_line_changes_nothing",
                   TIOCM_RTS,
                   false,
                   {Lines(TIOCM_DTR, State::Off), Lines(TIOCM_RTS, State::On), Lines(TIOCM_RTS, State::On),
                    Lines(TIOCM_DTR, State::Lingering), Pass(kDelay, State::Off)},
                   1},
        SignalCase{"delivered_before_any_drop_changes_nothing",
                   TIOCM_DTR,
                   false,
                   {Delivered(State::Off), Lines(TIOCM_DTR, State::On), Delivered(State::On)},
                   0}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub::test
