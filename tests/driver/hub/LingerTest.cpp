// The connect signal's linger over a clock moved by hand: wanted while its
// condition holds, for the disconnect delay after it ends, and while the
// bytes the program wrote before are on their way. A CUSE port's condition
// is the program's line (each row names the one followed), a pty port's
// that a program holds the port (rows without a line).

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <string>
#include <vector>

#include "CuseWiring.h"
#include "FakeAlarm.h"
#include "Linger.h"

namespace brisko::hub::test {
namespace {

using namespace std::chrono_literals;
using State = Linger::State;

// The rows build their times from this value, so they land just inside or exactly on the end of
// the delay: 499 ms is still lingering, and 1 ms more ends it.
constexpr auto kDelay = 500ms;

// One event and the state it must leave behind. The helpers below fill the members by position, so
// the order here has to match their brace lists.
struct Step {
  enum class Kind { Lines, Holders, Pass, Delivered, Ended, Stopped } kind;
  int count = 0;                     // Lines: the program's outputs; Holders: the port's
  std::chrono::milliseconds pass{};  // Pass: time that goes by
  State then = State::Off;           // the state after the step
};

// The count carries a whole mask of modem lines, so a row can raise a line other than the one it
// follows.
Step Lines(int lines, State then) { return {Step::Kind::Lines, lines, {}, then}; }
// A pty port opened by a program, or closed by the last one.
Step Opened(State then) { return {Step::Kind::Holders, 1, {}, then}; }
// Zero holders means that the last program has gone; a count above 0 is what keeps the condition
// true.
Step Closed(State then) { return {Step::Kind::Holders, 0, {}, then}; }
Step Pass(std::chrono::milliseconds time, State then) { return {Step::Kind::Pass, 0, time, then}; }
Step Delivered(State then) { return {Step::Kind::Delivered, 0, {}, then}; }
// The connection ended (failed or lost) while the linger lasted.
Step Ended(State then) { return {Step::Kind::Ended, 0, {}, then}; }
// The bridge stopped.
Step Stopped() { return {Step::Kind::Stopped, 0, {}, State::Off}; }

// Rows with this value use no Lines step, so the 0 does not reach LineOn as a mask.
constexpr int kNoLine = 0;  // the condition is the port's holders

struct SignalCase {
  std::string name;
  int line;
  // What the signal hears at first when it asks whether bytes are on their way. The first
  // Delivered step turns the answer to false for the rest of the row.
  bool bytesUnderWay;
  std::vector<Step> steps;
  // How often the signal reported going off over the whole row. The state alone cannot show this:
  // an Off that comes from the delay or from delivered bytes is told, while one that comes from
  // Stopped or Ended is not.
  int offsTold;
};

class LingerTest : public testing::TestWithParam<SignalCase> {};

// Plays a row's steps in order against one signal and checks the state after each, so every step
// starts from what the earlier ones left behind.
TEST_P(LingerTest, FollowsTheConditionWithTheDisconnectDelay) {
  const SignalCase& row = GetParam();
  FakeAlarm alarm;
  // A copy, because a Delivered step changes it and the row is const. The signal's callbacks hold
  // references to this and to the counter, so both are declared before the signal and outlive it.
  bool underWay = row.bytesUnderWay;
  int offs = 0;
  Linger signal(alarm, kDelay, {[&underWay] { return underWay; }, [&offs] { ++offs; }});
  EXPECT_EQ(signal.state(), State::Off);
  for (std::size_t at = 0; at < row.steps.size(); ++at) {
    SCOPED_TRACE("step " + std::to_string(at));
    const Step& step = row.steps[at];
    switch (step.kind) {
      case Step::Kind::Lines:
        // Reduces the mask to the one line the row follows. With RTS followed, going from RTS to
        // DTR alone counts as a drop, although a line is still raised.
        signal.Set(LineOn(step.count, row.line));
        break;
      case Step::Kind::Holders:
        signal.Set(step.count > 0);
        break;
      case Step::Kind::Pass:
        // Time moves only here, so a delay that runs out does so within this call and the checks
        // below already see its result.
        alarm.Pass(step.pass);
        break;
      case Step::Kind::Delivered:
        // Cleared before the call, so that a signal asking during Delivered() hears that nothing
        // is under way any more.
        underWay = false;
        signal.Delivered();
        break;
      case Step::Kind::Ended:
        // The outcome depends on the state: draining ends at once and untold, while a held or
        // lingering signal stays as it is.
        signal.ConnectionEnded();
        break;
      case Step::Kind::Stopped:
        // Must also cancel the pending alarm; otherwise the 10 s that pass afterwards in the stop
        // row would report an off.
        signal.Stop();
        break;
    }
    EXPECT_EQ(signal.state(), step.then);
    // Lingering and Draining count as wanted just as On does, so the connection is kept until the
    // signal is really off.
    EXPECT_EQ(signal.Wanted(), step.then != State::Off);
    // The alarm rings only while the condition lingers.
    EXPECT_EQ(alarm.setFor().has_value(), step.then == State::Lingering);
  }
  // Compared after the last step, so a second report during time that passes after the signal went
  // off would show up too.
  EXPECT_EQ(offs, row.offsTold);
}

// Two rows show how the delay is counted. In the row with a new drop, 250 ms pass, the line rises
// and falls, and 251 ms pass: 501 ms of lingering in all, yet the state is still Lingering,
// because the second drop started a fresh 500 ms. In the row with bytes under way, the delay runs
// out at 500 ms but the state becomes Draining, which no amount of time ends; only the delivery
// does, and only then is the off told, once.
INSTANTIATE_TEST_SUITE_P(
    Rows, LingerTest,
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
        SignalCase{"a_stop_while_lingering_ends_the_delay_untold",
                   kNoLine,
                   true,
                   {Opened(State::On), Closed(State::Lingering), Stopped(), Pass(10s, State::Off)},
                   0},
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
                   0},
        SignalCase{"a_port_closed_and_opened_again_inside_the_delay_stays_wanted",
                   kNoLine,
                   false,
                   {Opened(State::On), Closed(State::Lingering), Pass(kDelay - 1ms, State::Lingering),
                    Opened(State::On), Pass(10s, State::On), Closed(State::Lingering), Pass(kDelay, State::Off)},
                   1},
        SignalCase{"a_closed_port_sends_its_last_bytes_first",
                   kNoLine,
                   true,
                   {Opened(State::On), Closed(State::Lingering), Pass(kDelay, State::Draining),
                    Pass(10s, State::Draining), Delivered(State::Off)},
                   1},
        SignalCase{"a_port_opened_again_while_draining_is_held",
                   kNoLine,
                   true,
                   {Opened(State::On), Closed(State::Lingering), Pass(kDelay, State::Draining), Opened(State::On),
                    Delivered(State::On), Pass(10s, State::On)},
                   0},
        SignalCase{"the_connection_ending_while_draining_is_not_told",
                   kNoLine,
                   true,
                   {Opened(State::On), Closed(State::Lingering), Pass(kDelay, State::Draining), Ended(State::Off),
                    Delivered(State::Off)},
                   0},
        SignalCase{"the_connection_ending_while_held_or_lingering_changes_nothing",
                   kNoLine,
                   false,
                   {Opened(State::On), Ended(State::On), Closed(State::Lingering), Ended(State::Lingering),
                    Pass(kDelay, State::Off)},
                   1}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub::test
