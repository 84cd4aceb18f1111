#pragma once
// How long a bridge waits before it connects again after a failed or lost
// connection.
//
// Each wait is drawn anew, uniformly between half the reconnect time and
// all of it, and never below kFloor: the bridges of a server that restarts
// all lose their connections at once, and spread so, their retries reach
// the server over half a reconnect time instead of in one burst. The floor
// keeps a refused connect from ever looping tight.

#include <chrono>
#include <random>

namespace brisko::hub {

class RetryDelay {
 public:
  static constexpr std::chrono::milliseconds kFloor{100};

  // `seed` makes the draws repeatable for tests; the bridge seeds from the system.
  RetryDelay(std::chrono::milliseconds reconnect, unsigned seed);

  std::chrono::milliseconds Next();

 private:
  std::minstd_rand random_;
  std::uniform_int_distribution<std::chrono::milliseconds::rep> spread_;
};

}  // namespace brisko::hub
