/*
 * Rings once for the latest Set, unless Cancel comes first.
 */
#include "SteadyAlarm.h"

namespace brisko::hub {

void SteadyAlarm::Set(Clock::time_point at) {
  // Moving the expiry also aborts a pending wait.
  timer_.expires_at(at);
  timer_.async_wait([this, setting = ++setting_](const std::error_code& error) {
    if (!error && setting == setting_) ring_();
  });
}

void SteadyAlarm::Cancel() {
  ++setting_;
  timer_.cancel();
}

}  // namespace brisko::hub
