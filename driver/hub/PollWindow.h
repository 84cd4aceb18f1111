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
// Pure logic: time is handed in, so tests drive it with their own clock.

#include <chrono>
#include <cstddef>

namespace brisko::hub {

class PollWindow {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kLength{50};

  // A short message went through at `now`: an answer may follow soon.
  void ShortMessage(Clock::time_point now);

  // Asked before each turn of the loop: poll (true) or sleep (false).
  bool ShouldPoll(Clock::time_point now);
  // A poll handled this many events.
  void Polled(std::size_t handled);
  // The loop slept this long before its next event.
  void Slept(Clock::duration slept);

 private:
  Clock::time_point until_{};  // while a window is open
  bool caught_ = false;        // an event came within the open window
  bool paying_ = true;         // polling has caught events lately
};

}  // namespace brisko::hub
