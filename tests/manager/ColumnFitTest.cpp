// Column widths for a room: whole when they fit, else short columns whole,
// long ones alike, none below its least.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ColumnFit.h"

namespace brisko {
namespace {

// Checks FitColumns against a table of rooms. Each row gives the columns' needs, the room and the
// widths expected; one parameterised test compares them in order, and the row's name becomes the
// test's suffix, so it must be unique and free of blanks.
struct FitCase {
  const char* name;
  std::vector<ColumnNeed> columns;
  int room;
  std::vector<int> widths;
};

class ColumnFitTest : public testing::TestWithParam<FitCase> {};

TEST_P(ColumnFitTest, FitsTheRoom) {
  EXPECT_THAT(FitColumns(GetParam().columns, GetParam().room), testing::ElementsAreArray(GetParam().widths));
}

// In the row with room for 270, the short columns take 30 and 40 whole, and the 200 that remain
// are split evenly, 100 to each long one.
const std::vector<FitCase> kFitCases = {
    {"no_columns", {}, 100, {}},
    {"whole_and_the_rest_to_the_last", {{10, 30}, {20, 40}}, 100, {30, 70}},
    {"exactly_whole", {{10, 30}, {20, 40}}, 70, {30, 40}},
    {"short_columns_whole_long_ones_share_alike", {{10, 30}, {20, 200}, {20, 300}, {40, 40}}, 270, {30, 100, 100, 40}},
    {"no_column_below_its_least", {{10, 30}, {90, 200}, {20, 300}}, 150, {30, 90, 30}},
    {"a_pixel_that_no_cap_places_goes_to_the_last", {{0, 100}, {0, 100}}, 101, {50, 51}},
    {"room_for_less_than_the_least", {{10, 30}, {20, 80}}, 25, {10, 20}},
    {"headings_alone_in_too_little_room", {{10, 10}, {20, 20}}, 25, {10, 20}},
};

INSTANTIATE_TEST_SUITE_P(Rooms, ColumnFitTest, testing::ValuesIn(kFitCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brisko
