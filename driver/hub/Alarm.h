#pragma once
// The clock and the one timer of a pump: a seam, so that tests drive time
// by hand and never wait.
//
// The alarm rings its bound callback once, from the event loop, at or soon
// after the time it was set to. Setting it again replaces the earlier time;
// a cancelled or replaced setting never rings.

#include <chrono>
#include <functional>

namespace brisko::hub {

class Alarm {
 public:
  using Clock = std::chrono::steady_clock;

  Alarm() = default;
  virtual ~Alarm() = default;
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  virtual Clock::time_point Now() const = 0;
  // What ringing calls; bound once, before the first Set.
  virtual void Bind(std::function<void()> ring) = 0;
  virtual void Set(Clock::time_point at) = 0;
  virtual void Cancel() = 0;
};

}  // namespace brisko::hub
