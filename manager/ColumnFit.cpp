#include "ColumnFit.h"

#include <algorithm>
#include <numeric>

namespace brisko {

namespace {

// Each column at `cap`: whole when it is narrower, never below its least.
int WidthAt(const ColumnNeed& column, int cap) { return std::clamp(cap, column.least, column.whole); }

int TotalAt(std::span<const ColumnNeed> columns, int cap) {
  return std::accumulate(columns.begin(), columns.end(), 0,
                         [cap](int sum, const ColumnNeed& column) { return sum + WidthAt(column, cap); });
}

}  // namespace

std::vector<int> FitColumns(std::span<const ColumnNeed> columns, int room) {
  std::vector<int> widths;
  if (columns.empty()) return widths;
  widths.reserve(columns.size());
  // The widest cap at which all columns fit: the total grows with the cap.
  int low = 0;
  int high = std::ranges::max(columns, {}, &ColumnNeed::whole).whole;
  while (low < high) {
    const int cap = low + (high - low + 1) / 2;
    if (TotalAt(columns, cap) <= room) {
      low = cap;
    } else {
      high = cap - 1;
    }
  }
  for (const ColumnNeed& column : columns) widths.push_back(WidthAt(column, low));
  const int total = std::accumulate(widths.begin(), widths.end(), 0);
  if (total < room) widths.back() += room - total;
  return widths;
}

}  // namespace brisko
