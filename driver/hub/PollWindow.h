#pragma once
// When the hub looks for its next event instead of going to sleep.
//
// A serial program lives on round trips: a short request goes out and the
// answer comes back, from a fast device server within tens of
// microseconds. Waking a hub that went to sleep costs about as much again:
// a wake-up from another CPU, and the kernel worker that carries bytes
// written to a pty on to the program waits for the CPU that the hub gives
// up. So after a short message the hub keeps polling its event loop for a
// short window before it sleeps.
//
// The window never opens for bulk transfers (their messages are not
// short), and once it has passed without an event it stays shut: polling
// pays only while answers come that fast. It opens again once an event is
// seen to come sooner than a window after the hub went to sleep. An idle
// hub never polls.
//
// Polling pays only on a CPU that the hub has to itself. When another task
// shares it, the scheduler counts every poll against the hub's share: the
// hub is then preempted for a whole time slice (milliseconds) while its
// answer waits, and its wake-ups no longer preempt the other task. A poll
// that found nothing, took as long as such a slice and saw the hub switched
// out shows that another task held the CPU meanwhile; the window then stays
// shut for a rest, after which one window tries again. (A poll that took as
// long without a switch lost its CPU to the machine's host, not to a task
// that polling wrongs.)
//
// Pure logic: time is handed in, so tests drive it with their own clock.

#include <chrono>
#include <cstddef>

namespace brisko::hub {

class PollWindow {
 public:
  using Clock = std::chrono::steady_clock;
  // Polling lasts only until the event comes, so a longer window costs CPU
  // only when none comes, once. A window of 50 µs often closed just before
  // the next request of a program in a tight request loop (its turn
  // through the pty takes 40–60 µs here), and each miss put a wake-up
  // from sleep into its next round trip.
  static constexpr std::chrono::microseconds kLength{200};
  // Longer than the kernel's pty worker or an interrupt holds the CPU (up
  // to about 300 µs measured here), shorter than the least time slice that
  // the scheduler gives a task that preempts a polling hub (0.75 ms).
  static constexpr std::chrono::microseconds kTaken{500};
  // Long enough that trying again costs a round trip in thousands its
  // time slice, short enough to poll again soon after the CPU is free.
  static constexpr std::chrono::milliseconds kRest{100};

  // A short message went through at `now`: an answer may follow soon.
  void ShortMessage(Clock::time_point now);

  // Asked before each turn of the loop: poll (true) or sleep (false).
  bool ShouldPoll(Clock::time_point now);
  // Whether a poll that handled this many events and took this long may have
  // lost the CPU to another task: only then does `switchedOut` of Polled
  // count, and only then need the caller find it out.
  static bool MayHaveLostTheCpu(std::size_t handled, Clock::duration took) { return handled == 0 && took >= kTaken; }
  // A poll, ended at `now`, that took `took` handled this many events;
  // `switchedOut`: the scheduler gave the CPU to another task meanwhile.
  void Polled(std::size_t handled, Clock::time_point now, Clock::duration took, bool switchedOut);
  // The loop slept this long before its next event.
  void Slept(Clock::duration slept);

 private:
  Clock::time_point until_{};      // while a window is open
  Clock::time_point restUntil_{};  // no window opens before this
  bool caught_ = false;            // an event came within the open window
  bool paying_ = true;             // polling has caught events lately
};

}  // namespace brisko::hub
