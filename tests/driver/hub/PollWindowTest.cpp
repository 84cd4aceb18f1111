#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PollWindow.h"

namespace brisko::hub {
namespace {

using namespace std::chrono_literals;
using Clock = PollWindow::Clock;

// One step of the event loop, at a time after the start.
struct Step {
  enum Kind { ShortMessage, Ask, Polled, Slept } kind;
  std::chrono::microseconds at{};  // ShortMessage, Ask: when
  std::size_t handled = 0;         // Polled: events the poll handled
  std::chrono::microseconds slept{};
  bool poll = false;                 // Ask: what the loop must be told
  std::chrono::microseconds took{};  // Polled: how long the poll took, ending at `at`
  bool switchedOut = false;          // Polled: another task had the CPU meanwhile
};

Step Short(std::chrono::microseconds at) { return {Step::ShortMessage, at}; }
Step Ask(std::chrono::microseconds at, bool poll) { return {Step::Ask, at, 0, {}, poll}; }
Step Handled(std::size_t handled) { return {Step::Polled, {}, handled}; }
// A poll that found nothing, ended at `at` after `took`, while another task
// had the CPU (`Stalled`: while the machine's host had it, no task).
Step Missed(std::chrono::microseconds at, std::chrono::microseconds took) {
  return {Step::Polled, at, 0, {}, false, took, true};
}
Step Stalled(std::chrono::microseconds at, std::chrono::microseconds took) {
  return {Step::Polled, at, 0, {}, false, took, false};
}
Step Slept(std::chrono::microseconds slept) { return {Step::Slept, {}, 0, slept}; }

struct WindowCase {
  std::string name;
  std::vector<Step> steps;
};

void PrintTo(const WindowCase& row, std::ostream* out) { *out << row.name; }

class PollWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(PollWindowTest, PollsOnlyWhilePollingPays) {
  const Clock::time_point start{10s};
  PollWindow window;
  int number = 0;
  for (const Step& step : GetParam().steps) {
    ++number;
    switch (step.kind) {
      case Step::ShortMessage:
        window.ShortMessage(start + step.at);
        break;
      case Step::Ask:
        EXPECT_EQ(window.ShouldPoll(start + step.at), step.poll) << "step " << number;
        break;
      case Step::Polled:
        window.Polled(step.handled, start + step.at, step.took, step.switchedOut);
        break;
      case Step::Slept:
        window.Slept(step.slept);
        break;
    }
  }
}

// Times in windows, so that the rows hold whatever the window's length.
constexpr std::chrono::microseconds kWindow = PollWindow::kLength;
constexpr std::chrono::microseconds kTaken = PollWindow::kTaken;
// A time slice that another task took, as measured here, and the rest's end after it.
constexpr std::chrono::microseconds kSlice = 3ms;
constexpr std::chrono::microseconds kRested = kSlice + PollWindow::kRest;

INSTANTIATE_TEST_SUITE_P(
    Rows, PollWindowTest,
    testing::Values(
        WindowCase{"an_idle_loop_never_polls", {Ask(0us, false), Slept(5s), Ask(5s, false)}},
        WindowCase{"a_short_message_opens_the_window",
                   {Short(0us), Ask(1us, true), Handled(0), Ask(kWindow - 1us, true)}},
        WindowCase{"the_window_closes_after_its_length", {Short(0us), Ask(kWindow, false)}},
        WindowCase{"a_window_that_caught_its_answer_keeps_polling_on",
                   {Short(0us), Ask(1us, true), Handled(1), Short(kWindow / 2), Ask(kWindow / 2 + 1us, true),
                    Handled(1), Ask(kWindow / 2 + kWindow, false), Short(4 * kWindow), Ask(4 * kWindow + 1us, true)}},
        WindowCase{"a_window_that_caught_nothing_shuts_polling_off",
                   {Short(0us), Ask(1us, true), Handled(0), Ask(kWindow, false), Short(18 * kWindow),
                    Ask(18 * kWindow + 1us, false)}},
        WindowCase{"a_long_sleep_leaves_it_off",
                   {Short(0us), Ask(kWindow, false), Slept(20 * kWindow), Short(40 * kWindow),
                    Ask(40 * kWindow + 1us, false)}},
        WindowCase{
            "an_event_soon_after_sleeping_turns_it_on_again",
            {Short(0us), Ask(kWindow, false), Slept(kWindow / 2), Short(2 * kWindow), Ask(2 * kWindow + 1us, true)}},
        WindowCase{"a_brief_hold_of_the_cpu_keeps_the_window_open",
                   {Short(0us), Ask(1us, true), Missed(kTaken, kTaken - 1us), Short(kTaken), Ask(kTaken + 1us, true)}},
        WindowCase{"a_cpu_taken_for_a_time_slice_shuts_the_window",
                   {Short(0us), Ask(1us, true), Missed(kSlice, kSlice), Ask(kSlice + 1us, false)}},
        WindowCase{"a_cpu_that_the_host_took_keeps_the_window_open",
                   {Short(0us), Ask(1us, true), Stalled(kSlice, kSlice), Short(kSlice), Ask(kSlice + 1us, true)}},
        WindowCase{"no_window_opens_while_the_cpu_rests",
                   {Short(0us), Ask(1us, true), Missed(kSlice, kSlice), Slept(10us), Short(kSlice + 1ms),
                    Ask(kSlice + 1001us, false), Short(kRested - 1us), Ask(kRested, false)}},
        WindowCase{"after_the_rest_one_window_tries_again",
                   {Short(0us), Ask(1us, true), Missed(kSlice, kSlice), Short(kRested), Ask(kRested + 1us, true)}}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub
