/*
 * Checks that bytes leave no faster than a serial line of the given baud rate would carry them,
 * and that late wake-ups do not lower the rate. A sender asks Allowance how much may go now,
 * reports what went and what still waits through Sent, and sleeps until ReadyAt when the allowance
 * is 0. The tests play that sender with made-up times, so no real time passes.
 */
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
    // Nothing may go while the line is busy, so the clock jumps to the wake-up and asks again; a
    // late wake-up may get a larger slice.
    if (allowed == 0) {
      now = pacer.ReadyAt() + lateness;
      allowed = pacer.Allowance(now, left);
    }
    // Reduced first, because Sent takes the bytes still waiting after this slice.
    left -= allowed;
    pacer.Sent(now, allowed, left);
  }
  // Measured to the booked end of the last slice, not to the time it was handed over: a single
  // byte goes at the start itself, yet occupies the line for 1042 us.
  return std::chrono::duration_cast<std::chrono::microseconds>(pacer.ReadyAt() - start);
}

struct PaceCase {
  std::string name;
  unsigned baud;
  std::size_t bytes;
  std::chrono::microseconds lateness;
  // For example, 5760 bytes at 115200 baud are 57600 bits, which take 500 ms.
  std::chrono::microseconds expected;  // 10 bits per byte
};

class PacerTest : public testing::TestWithParam<PaceCase> {};

TEST_P(PacerTest, TakesTenBitTimesPerByte) {
  const PaceCase& row = GetParam();
  const auto took = TimeToSend(row.baud, row.bytes, row.lateness);
  // One percent leaves room for rounding: 10 ms in a second.
  EXPECT_NEAR(static_cast<double>(took.count()), static_cast<double>(row.expected.count()),
              static_cast<double>(row.expected.count()) * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rows, PacerTest,
                         testing::Values(PaceCase{"one_second_at_9600", 9600, 960, 0us, 1s},
                                         PaceCase{"one_byte_at_9600", 9600, 1, 0us, 1042us},
                                         PaceCase{"half_a_second_at_115200", 115200, 5760, 0us, 500ms},
                                         PaceCase{"late_timers_do_not_slow_the_rate", 9600, 960, 300us, 1s},
                                         PaceCase{"wake_ups_later_than_a_slice_are_made_up", 9600, 960, 15ms, 1s},
                                         PaceCase{"wake_ups_much_later_are_made_up", 9600, 960, 45ms, 1s},
                                         PaceCase{"slow_rates_go_byte_by_byte", 300, 30, 0us, 1s}),
                         [](const auto& row) { return row.param.name; });

TEST(PacerSlices, HandsOutAboutTenMillisecondsOfLineAtOnce) {
  Pacer pacer(9600);
  // 9600 baud carries 960 bytes a second, so 10 ms hold 9.6 bytes, rounded down to 9. Those take
  // 9.375 ms, which is why 5 ms later nothing may go.
  EXPECT_EQ(pacer.Allowance(Clock::time_point{1s}, 1000), 9U);
  pacer.Sent(Clock::time_point{1s}, 9, 991);
  EXPECT_EQ(pacer.Allowance(Clock::time_point{1s} + 5ms, 991), 0U) << "the line is still busy";
}

// What a wake-up `late` after the booked end may send, after a first slice
// of 9 bytes at 9600 baud (one byte takes 1.04 ms).
struct CreditCase {
  std::string name;
  std::size_t leftAfterFirst;  // bytes still waiting after the first slice
  bool arrivedWhileBusy;       // more bytes came while the line was busy
  std::chrono::milliseconds late;
  std::size_t allowed;
};

class PacerCredit : public testing::TestWithParam<CreditCase> {};

TEST_P(PacerCredit, OwesALateWakeUpOnlyWhileBytesWaited) {
  const CreditCase& row = GetParam();
  const Clock::time_point start{1s};
  Pacer pacer(9600);
  pacer.Sent(start, 9, row.leftAfterFirst);
  if (row.arrivedWhileBusy) {
    // The refused request matters: it tells the pacer that bytes are waiting, though Sent reported
    // none left.
    EXPECT_EQ(pacer.Allowance(start + 1ms, 100), 0U);
  }
  EXPECT_EQ(pacer.Allowance(pacer.ReadyAt() + row.late, 1000), row.allowed);
}

// 30 ms late is worth 28.8 byte times, so 28 bytes are owed on top of the usual 9. A 5 s stall
// would be worth 4800, but the cap holds it to 192, which is 200 ms of line.
INSTANTIATE_TEST_SUITE_P(
    Rows, PacerCredit,
    testing::Values(CreditCase{"an_idle_line_is_not_banked", 0, false, 30ms, 9},
                    CreditCase{"bytes_left_waiting_are_owed_the_lateness", 500, false, 30ms, 9 + 28},
                    CreditCase{"bytes_that_came_while_busy_are_owed_the_lateness", 0, true, 30ms, 9 + 28},
                    CreditCase{"a_long_stall_is_owed_at_most_the_cap", 500, false, 5s, 9 + 192}),
    [](const auto& row) { return row.param.name; });

TEST(PacerSlices, ALateSliceIsBookedFromTheEndOfTheOneBefore) {
  Pacer pacer(9600);
  const Clock::time_point start{1s};
  pacer.Sent(start, 9, 991);
  const Clock::time_point late = pacer.ReadyAt() + 30ms;
  const std::size_t allowed = pacer.Allowance(late, 991);
  pacer.Sent(late, allowed, 991 - allowed);
  ASSERT_EQ(allowed, 9U + 28U);
  const auto booked = std::chrono::duration_cast<std::chrono::microseconds>(pacer.ReadyAt() - start);
  // Booking from the late wake-up instead would add the 30 ms and give about 78 ms rather than
  // 47.9 ms.
  EXPECT_NEAR(static_cast<double>(booked.count()), (9 + 37) * 1041.67, 1.0)
      << "the line never idled, so the 46 bytes take 46 byte times from the start";
}

TEST(PacerSlices, FollowsARateChange) {
  Pacer pacer(9600);
  pacer.SetBaud(115200);
  // 115200 baud carries 115.2 bytes in 10 ms; the old rate would still give 9.
  EXPECT_EQ(pacer.Allowance(Clock::time_point{1s}, 1000), 115U);
}

}  // namespace
}  // namespace brisko::hub
