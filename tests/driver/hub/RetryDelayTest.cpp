/*
 * Checks that the reconnect delay stays in bounds, spreads across them and differs between seeds,
 * drawing repeatedly from `RetryDelay` objects with fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "RetryDelay.h"

namespace brisko::hub {
namespace {

using namespace std::chrono_literals;

struct DelayCase {
  std::string name;
  std::chrono::milliseconds reconnect;
  std::chrono::milliseconds lowest;
  std::chrono::milliseconds highest;
};

class RetryDelayTest : public testing::TestWithParam<DelayCase> {};

// Many draws: all within the bounds, and spread over them rather than
// bunched (the lowest and highest tenth are both reached).
TEST_P(RetryDelayTest, SpreadsBetweenHalfAndAllOfTheReconnectTime) {
  const DelayCase& row = GetParam();
  RetryDelay delay(row.reconnect, 7);
  // Each starts at the opposite bound, so only actual draws can move them to the ends checked
  // below.
  auto seenLow = row.highest;
  auto seenHigh = row.lowest;
  for (int draw = 0; draw < 2000; ++draw) {
    const auto next = delay.Next();
    ASSERT_GE(next, row.lowest);
    ASSERT_LE(next, row.highest);
    seenLow = std::min(seenLow, next);
    seenHigh = std::max(seenHigh, next);
  }
  // For 5 s to 10 s a tenth is 500 ms: some draw must be at most 5.5 s and another at least 9.5 s.
  // With equal bounds it is zero, and every draw must be that one value.
  const auto tenth = (row.highest - row.lowest) / 10;
  EXPECT_LE(seenLow, row.lowest + tenth);
  EXPECT_GE(seenHigh, row.highest - tenth);
}

// Half of 150 ms is 75 ms, so the lower bound becomes 100 ms; at 40 ms both bounds do.
INSTANTIATE_TEST_SUITE_P(Rows, RetryDelayTest,
                         testing::Values(DelayCase{"the_managers_ten_seconds", 10s, 5s, 10s},
                                         DelayCase{"half_is_raised_to_the_floor", 150ms, 100ms, 150ms},
                                         DelayCase{"below_the_floor_is_the_floor", 40ms, 100ms, 100ms},
                                         DelayCase{"zero_is_the_floor", 0ms, 100ms, 100ms}),
                         [](const auto& row) { return row.param.name; });

TEST(RetryDelaySeeds, BridgesSeededApartDrawApart) {
  RetryDelay first(10s, 1);
  RetryDelay second(10s, 2);
  int same = 0;
  // Two independent sequences may coincide by chance, so up to nine equal pairs pass.
  for (int draw = 0; draw < 100; ++draw) same += first.Next() == second.Next() ? 1 : 0;
  EXPECT_LT(same, 10);
}

}  // namespace
}  // namespace brisko::hub
