#include "Pacer.h"

#include <gtest/gtest.h>

#include <string>

namespace brisko::hub {
namespace {

using namespace std::chrono_literals;
using Clock = Pacer::Clock;

// Feeds `total` bytes through the pacer with a clock that jumps straight to
// each wake-up (plus `lateness`, as a real timer would), and returns the line time used.
std::chrono::microseconds TimeToSend(unsigned baud, std::size_t total, std::chrono::microseconds lateness = 0us) {
  Pacer pacer(baud);
  const Clock::time_point start{10s};
  Clock::time_point now = start;
  std::size_t left = total;
  while (left > 0) {
    std::size_t allowed = pacer.Allowance(now, left);
    if (allowed == 0) {
      now = pacer.ReadyAt() + lateness;
      allowed = pacer.Allowance(now, left);
    }
    pacer.Sent(now, allowed);
    left -= allowed;
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(pacer.ReadyAt() - start);
}

struct PaceCase {
  std::string name;
  unsigned baud;
  std::size_t bytes;
  std::chrono::microseconds lateness;
  std::chrono::microseconds expected;  // 10 bits per byte
};

class PacerTest : public testing::TestWithParam<PaceCase> {};

TEST_P(PacerTest, TakesTenBitTimesPerByte) {
  const PaceCase& row = GetParam();
  const auto took = TimeToSend(row.baud, row.bytes, row.lateness);
  EXPECT_NEAR(static_cast<double>(took.count()), static_cast<double>(row.expected.count()),
              static_cast<double>(row.expected.count()) * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rows, PacerTest,
                         testing::Values(PaceCase{"one_second_at_9600", 9600, 960, 0us, 1s},
                                         PaceCase{"one_byte_at_9600", 9600, 1, 0us, 1042us},
                                         PaceCase{"half_a_second_at_115200", 115200, 5760, 0us, 500ms},
                                         PaceCase{"late_timers_do_not_slow_the_rate", 9600, 960, 300us, 1s},
                                         PaceCase{"slow_rates_go_byte_by_byte", 300, 30, 0us, 1s}),
                         [](const auto& row) { return row.param.name; });

TEST(PacerSlices, HandsOutAboutTenMillisecondsOfLineAtOnce) {
  Pacer pacer(9600);
  EXPECT_EQ(pacer.Allowance(Clock::time_point{1s}, 1000), 9U);
  pacer.Sent(Clock::time_point{1s}, 9);
  EXPECT_EQ(pacer.Allowance(Clock::time_point{1s} + 5ms, 1000), 0U) << "the line is still busy";
}

TEST(PacerSlices, AnIdleLineIsNotBanked) {
  Pacer pacer(9600);
  pacer.Sent(Clock::time_point{1s}, 9);
  const Clock::time_point later = Clock::time_point{1s} + 5s;
  pacer.Sent(later, 9);
  EXPECT_EQ(pacer.ReadyAt(), later + std::chrono::nanoseconds(9'375'000));
}

TEST(PacerSlices, FollowsARateChange) {
  Pacer pacer(9600);
  pacer.SetBaud(115200);
  EXPECT_EQ(pacer.Allowance(Clock::time_point{1s}, 1000), 115U);
}

}  // namespace
}  // namespace brisko::hub
