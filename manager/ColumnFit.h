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

// The columns share the room as water fills a vessel: every column is as
// wide as one common cap, but a column narrower than the cap whole stays
// whole, and none goes below its least; the cap is the widest at which the
// columns fit. So short columns keep their texts on one line, and the long
// ones (which then wrap) share the rest alike. The last column also gets
// the pixels left over. With room for less than the least widths, each is
// as narrow as it may be and the table scrolls.
std::vector<int> FitColumns(std::span<const ColumnNeed> columns, int room);

}  // namespace brisko
