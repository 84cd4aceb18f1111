#pragma once
// How wide each column of a table is, so that the table fits its room
// without a horizontal scroll bar while every heading stays whole.

#include <span>
#include <vector>

namespace brisko {

struct ColumnNeed {
  int least = 0;  // narrowest it may be: its heading, and its longest word, whole
  int whole = 0;  // its widest line unwrapped; at least `least`
};

// When every column fits whole, each is whole and the last also gets the
// room left over. Otherwise each gets its least and the room beyond the
// sum of those is shared in proportion to what each lacks of whole, so a
// column of long texts (which then wrap) gets most. With room for less than
// the least widths, each is as narrow as it may be and the table scrolls.
std::vector<int> FitColumns(std::span<const ColumnNeed> columns, int room);

}  // namespace brisko
