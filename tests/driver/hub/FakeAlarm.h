#pragma once
// An Alarm whose time moves only when the test says so.

#include <optional>

#include "Alarm.h"

namespace brisko::hub::test {

class FakeAlarm final : public Alarm {
 public:
  Clock::time_point Now() const override { return now_; }
  void Bind(std::function<void()> ring) override { ring_ = std::move(ring); }
  void Set(Clock::time_point at) override { at_ = at; }
  void Cancel() override { at_.reset(); }

  std::optional<Clock::time_point> setFor() const { return at_; }

  // Moves the clock on by `step`, ringing once if the alarm fell due.
  void Pass(Clock::duration step) {
    now_ += step;
    if (at_ && *at_ <= now_) {
      at_.reset();
      ring_();
    }
  }

  // Moves the clock to the alarm's time plus `late` and rings it; false when it is not set.
  bool RingLate(Clock::duration late = {}) {
    if (!at_) return false;
    now_ = *at_ + late;
    at_.reset();
    ring_();
    return true;
  }

 private:
  Clock::time_point now_{std::chrono::seconds(100)};
  std::optional<Clock::time_point> at_;
  std::function<void()> ring_;
};

}  // namespace brisko::hub::test
