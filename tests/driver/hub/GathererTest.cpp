/*
 * Checks when a Gatherer lets its data go, on made-up time points, so nothing sleeps and the
 * results don't depend on the machine's speed. Each row feeds its arrivals to a new Gatherer and
 * asks once, at checkAt, whether the data is released.
 */
#include "Gatherer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisko::hub {
namespace {

using namespace std::chrono_literals;
using Clock = Gatherer::Clock;

struct GatherCase {
  std::string name;
  std::chrono::milliseconds delay;
  std::vector<std::chrono::milliseconds> arrivals;  // after the start
  std::chrono::milliseconds checkAt;                // after the start
  bool released;
};

class GathererTest : public testing::TestWithParam<GatherCase> {};

TEST_P(GathererTest, ReleasesAfterAQuietGap) {
  const GatherCase& row = GetParam();
  const Clock::time_point start{1s};
  Gatherer gatherer(row.delay);
  for (const auto arrival : row.arrivals) gatherer.Arrived(start + arrival);
  EXPECT_EQ(gatherer.Released(start + row.checkAt), row.released);
}

// The gap's end is inclusive: with 20 ms, 19 is held and 20 released. Arrivals at 0, 15 and 30
// move the end to 30 + 20 = 50, so 45 is still held.
INSTANTIATE_TEST_SUITE_P(
    Rows, GathererTest,
    testing::Values(
        GatherCase{"delay_0_gathers_nothing", 0ms, {0ms}, 0ms, true},
        GatherCase{"negative_delay_counts_as_0", -5ms, {0ms}, 0ms, true},
        GatherCase{"held_within_the_gap", 20ms, {0ms}, 19ms, false},
        GatherCase{"released_once_the_gap_passed", 20ms, {0ms}, 20ms, true},
        GatherCase{"each_arrival_starts_the_gap_again", 20ms, {0ms, 15ms, 30ms}, 45ms, false},
        GatherCase{"released_a_gap_after_the_last_arrival", 20ms, {0ms, 15ms, 30ms}, 50ms, true}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub
