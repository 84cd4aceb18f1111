// The server side's state machine over a hand-driven clock: each case runs
// a sequence of events and checks the step, the reported state, the try
// scheduled and what the bridge would tell.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BridgeParts.h"
#include "FakeAlarm.h"
#include "ServerLink.h"
#include "ServerLinkText.h"

namespace brisko::hub {

// Stands in brisko::hub, not in the test namespace, because gtest finds it by argument lookup in
// the namespace of ServerLink. The names are indexed by the enumerator's value, so they must keep
// the order of Step; `at` throws for a step past the fourth.
void PrintTo(ServerLink::Step step, std::ostream* out) {
  constexpr std::array<const char*, 4> kNames = {"Closed", "Connecting", "Connected", "Waiting"};
  *out << kNames.at(static_cast<std::size_t>(step));
}

namespace test {
namespace {

using namespace std::chrono_literals;
using Step = ServerLink::Step;

constexpr std::chrono::milliseconds kReconnect = 1000ms;

// A server link on a fake alarm, with every change it reported and every
// try it called for.
struct Rig {
  // The link's callback only counts the tries that fall due. It starts none, so a case that wants
  // the next try must call Connecting itself.
  Rig() : link(alarm, RetryDelay(kReconnect, 7), [this] { ++triesDue; }) { link.Start(); }

  // An empty result means that there is no change to tell, and nothing is recorded.
  void Tell(const std::optional<ServerLink::Entered>& entered) {
    if (!entered) return;
    told.push_back(std::string(StateWords(entered->state)) + (entered->afterFailure ? " after a failure" : ""));
  }
  void Connecting() { Tell(link.Connecting()); }
  void Connected() { Tell(link.Connected()); }
  void Unwanted() { Tell(link.Unwanted()); }
  // Closes the link before reporting the failure. The result goes to `retry`, not to `told`, so a
  // failure adds no entry to a case's list.
  void Fail(BridgeState failure, bool wanted = true) {
    link.Closed();
    retry = link.Failed(failure, "cannot connect: " + std::string(StateWords(failure)), wanted);
  }

  // Declared before `link`, which is built with it and must not outlive it.
  FakeAlarm alarm;
  ServerLink link;
  std::vector<std::string> told;
  std::optional<ServerLink::Retry> retry;
  int triesDue = 0;
};

// `retryScheduled` means that RetryIn has a value, which stays so after the alarm has rung and
// until the next try begins.
struct Expected {
  Step step;
  BridgeState state;
  bool retryScheduled;
  std::vector<std::string> told;
  int triesDue = 0;
  std::string lastError = {};  // empty: none
};

struct TransitionCase {
  std::string name;
  // A plain function pointer, so the lambdas in the cases cannot capture; all they need comes
  // through the rig.
  void (*run)(Rig&);
  Expected expected;
};

void PrintTo(const TransitionCase& row, std::ostream* out) { *out << row.name; }

class ServerLinkTransition : public testing::TestWithParam<TransitionCase> {};

TEST_P(ServerLinkTransition, ReportsOneStateAndSchedulesTheNextTry) {
  const TransitionCase& row = GetParam();
  const Expected& expected = row.expected;
  Rig rig;
  row.run(rig);
  EXPECT_EQ(rig.link.step(), expected.step);
  EXPECT_EQ(rig.link.state().state, expected.state);
  EXPECT_EQ(rig.link.RetryIn().has_value(), expected.retryScheduled);
  // The alarm is set only while the link waits. Once it has rung the step is Closed and no alarm
  // is set, yet RetryIn still has a value, as in "failed_tries_again_after_the_delay".
  EXPECT_EQ(rig.alarm.setFor().has_value(), expected.retryScheduled && expected.step == Step::Waiting);
  EXPECT_EQ(rig.told, expected.told);
  EXPECT_EQ(rig.triesDue, expected.triesDue);
  // The last error outlives the failed state: a new try that is already Connecting still shows the
  // text of the failure before it.
  const auto& lastError = rig.link.state().lastError;
  EXPECT_EQ(lastError ? lastError->text : std::string(), expected.lastError);
}

// Put together just as Rig::Fail does it, so the two must change together.
const std::string kRefusedText = "cannot connect: " + std::string(StateWords(BridgeState::Refused));
const std::string kRetryingText = "cannot connect: " + std::string(StateWords(BridgeState::Retrying));

// Steps and states part ways in some rows. "unwanted_while_waiting_calls_the_try_off" keeps step
// Waiting, as the rig does not close the link there, while the state becomes Waiting too and the
// try is gone. Unwanted is told "after a failure" in that row, but not where the failure itself
// came while unwanted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerLinkTransition,
    testing::Values(
        TransitionCase{"starts_closed_and_waiting", [](Rig&) {}, {Step::Closed, BridgeState::Waiting, false, {}}},
        TransitionCase{"connect",
                       [](Rig& rig) { rig.Connecting(); },
                       {Step::Connecting, BridgeState::Connecting, false, {"connecting"}}},
        TransitionCase{"connected",
                       [](Rig& rig) {
                         rig.Connecting();
                         rig.Connected();
                       },
                       {Step::Connected, BridgeState::Connected, false, {"connecting", "connected"}}},
        TransitionCase{"failed_waits_for_the_delay",
                       [](Rig& rig) {
                         rig.Connecting();
                         rig.Fail(BridgeState::Refused);
                       },
                       {Step::Waiting, BridgeState::Refused, true, {"connecting"}, 0, kRefusedText}},
        TransitionCase{"failed_tries_again_after_the_delay",
                       [](Rig& rig) {
                         rig.Connecting();
                         rig.Fail(BridgeState::Refused);
                         rig.alarm.RingLate();
                       },
                       {Step::Closed, BridgeState::Refused, true, {"connecting"}, 1, kRefusedText}},
        TransitionCase{"the_try_after_a_failure_is_told_as_such",
                       [](Rig& rig) {
                         rig.Connecting();
                         rig.Fail(BridgeState::HostNotFound);
                         // Ringing only counts the try as due; the next line begins it, and the
                         // failure before makes it "connecting after a failure".
                         rig.alarm.RingLate();
                         rig.Connecting();
                       },
                       {Step::Connecting,
                        BridgeState::Connecting,
                        false,
                        {"connecting", "connecting after a failure"},
                        1,
                        "cannot connect: " + std::string(StateWords(BridgeState::HostNotFound))}},
        TransitionCase{"lost",
                       [](Rig& rig) {
                         rig.Connecting();
                         rig.Connected();
                         rig.Fail(BridgeState::Retrying);
                       },
                       {Step::Waiting, BridgeState::Retrying, true, {"connecting", "connected"}, 0, kRetryingText}},
        TransitionCase{
            "failed_while_unwanted_schedules_nothing",
            [](Rig& rig) {
              rig.Connecting();
              rig.Fail(BridgeState::Refused, false);
              rig.Unwanted();
            },
            {Step::Closed, BridgeState::Waiting, false, {"connecting", "waiting for a program"}, 0, kRefusedText}},
        TransitionCase{"unwanted_while_waiting_calls_the_try_off",
                       [](Rig& rig) {
                         rig.Connecting();
                         rig.Fail(BridgeState::Refused);
                         rig.Unwanted();
                         // 2000 ms is past the longest wait of 1000 ms, so the expected count of 0
                         // shows that the alarm was called off, not that it was still to come.
                         rig.alarm.Pass(2 * kReconnect);
                       },
                       {Step::Waiting,
                        BridgeState::Waiting,
                        false,
                        {"connecting", "waiting for a program after a failure"},
                        0,
                        kRefusedText}},
        TransitionCase{"wanted_again_connects_fresh",
                       [](Rig& rig) {
                         rig.Connecting();
                         rig.Connected();
                         // Closed without Failed, so this is no failure: no try is scheduled, no
                         // error is kept, and the next "connecting" is told without "after a
                         // failure".
                         rig.link.Closed();
                         rig.Unwanted();
                         rig.Connecting();
                       },
                       {Step::Connecting,
                        BridgeState::Connecting,
                        false,
                        {"connecting", "connected", "waiting for a program", "connecting"}}}),
    [](const testing::TestParamInfo<TransitionCase>& row) { return row.param.name; });

// The try is due after the delay drawn, told with the wall clock time it
// falls at, and the status counts down to it on the steady clock.
TEST(ServerLinkTest, SchedulesTheTryAfterTheDelayDrawn) {
  Rig rig;
  rig.Connecting();
  // Read before the failure, so whenever the link reads the wall clock, `at` cannot lie before
  // this time plus the wait.
  const auto before = LinkState::WallClock::now();
  rig.Fail(BridgeState::Refused);
  ASSERT_TRUE(rig.retry.has_value());
  // The delay is drawn at random, so the test checks its range, 500 to 1000 ms, and takes the rest
  // from the value drawn.
  EXPECT_GE(rig.retry->wait, kReconnect / 2);
  EXPECT_LE(rig.retry->wait, kReconnect);
  EXPECT_GE(rig.retry->at, before + rig.retry->wait);
  EXPECT_EQ(rig.link.RetryIn(), rig.retry->wait);
  // Stops 1 ms short: for a wait of 700 ms, 699 pass, nothing is due and 1 ms is left. The last 1
  // ms makes the try due, and RetryIn then stays at 0 instead of going empty.
  rig.alarm.Pass(rig.retry->wait - 1ms);
  EXPECT_EQ(rig.triesDue, 0);
  EXPECT_EQ(rig.link.RetryIn(), 1ms);
  rig.alarm.Pass(1ms);
  EXPECT_EQ(rig.triesDue, 1);
  EXPECT_EQ(rig.link.RetryIn(), 0ms);
}

// Stopped, the bridge tries no more; the try it had scheduled was called off.
TEST(ServerLinkTest, StopCallsTheTryOff) {
  Rig rig;
  rig.Connecting();
  rig.Fail(BridgeState::Refused);
  rig.link.Stop();
  EXPECT_FALSE(rig.alarm.setFor().has_value());
  // Longer than any delay drawn, so a try left scheduled would have been counted by now.
  rig.alarm.Pass(2 * kReconnect);
  EXPECT_EQ(rig.triesDue, 0);
}

// A failure like the last one keeps the state's start.
TEST(ServerLinkTest, SameFailureAgainKeepsItsSince) {
  Rig rig;
  rig.Connecting();
  rig.Fail(BridgeState::Refused);
  // Kept before the second failure, to compare with what the link reports after it. There is no
  // Connecting in between, so the state goes from Refused straight to Refused.
  const auto refusedSince = rig.link.state().since;
  rig.alarm.RingLate();
  rig.Fail(BridgeState::Refused);
  EXPECT_EQ(rig.link.state().since, refusedSince);
  EXPECT_EQ(rig.link.state().state, BridgeState::Refused);
}

// A `text` without a value means that the change is not told at all.
struct TextCase {
  std::string name;
  ServerLink::Entered entered;
  std::optional<std::string> text;
};

class ServerLinkEnteredText : public testing::TestWithParam<TextCase> {};

TEST_P(ServerLinkEnteredText, TellsTheChangeWithThePeerOrWhatItWaitsFor) {
  const TextCase& row = GetParam();
  EXPECT_EQ(EnteredText(row.entered, "waiting to open the port", "10.0.0.5:7000"), row.text);
}

// Only Connecting goes silent after a failure. Connected is told even with the flag set, so a
// bridge that comes back after a loss says so.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerLinkEnteredText,
    testing::Values(TextCase{"connecting", {BridgeState::Connecting, false}, "connecting to 10.0.0.5:7000"},
                    TextCase{
                        "a_try_after_a_failure_is_told_by_its_outcome", {BridgeState::Connecting, true}, std::nullopt},
                    TextCase{"connected", {BridgeState::Connected, true}, "connected to 10.0.0.5:7000"},
                    TextCase{"waiting", {BridgeState::Waiting, false}, "waiting to open the port"}),
    [](const testing::TestParamInfo<TextCase>& row) { return row.param.name; });

// The status shows the link's state, the try to come and the last error.
TEST(ServerLinkTest, FillsTheStatusFromTheLink) {
  Rig rig;
  rig.Connecting();
  rig.Fail(BridgeState::Refused);
  BridgeParts parts;
  parts.link = rig.link.state();
  parts.retryIn = rig.link.RetryIn();
  const BridgeStatus status = StatusOf(parts);
  EXPECT_EQ(status.state, BridgeState::Refused);
  // The hand-driven clock has not moved since the failure, so the time left equals the whole wait.
  EXPECT_EQ(status.retryIn, rig.retry->wait);
  ASSERT_TRUE(status.lastError.has_value());
  EXPECT_EQ(status.lastError->text, kRefusedText);
  EXPECT_EQ(status.since, StatusTimeOf(rig.link.state().since));
}

}  // namespace
}  // namespace test
}  // namespace brisko::hub
