#pragma once
// The Alarm of the running hub: the steady clock and an asio timer.

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "Alarm.h"

namespace brisko::hub {

class SteadyAlarm final : public Alarm {
 public:
  explicit SteadyAlarm(asio::io_context& io) : timer_(io) {}

  Clock::time_point Now() const override { return Clock::now(); }
  void Bind(std::function<void()> ring) override { ring_ = std::move(ring); }
  void Set(Clock::time_point at) override;
  void Cancel() override;

 private:
  asio::steady_timer timer_;
  std::function<void()> ring_;
  // Counts the settings: a wait that completed before it was replaced or
  // cancelled (its handler already queued) must not ring.
  unsigned setting_ = 0;
};

}  // namespace brisko::hub
