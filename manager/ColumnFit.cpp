#include "ColumnFit.h"

#include <cstdint>
#include <numeric>

namespace brisko {

std::vector<int> FitColumns(std::span<const ColumnNeed> columns, int room) {
  std::vector<int> widths;
  if (columns.empty()) return widths;
  widths.reserve(columns.size());
  const int whole = std::accumulate(columns.begin(), columns.end(), 0,
                                    [](int sum, const ColumnNeed& column) { return sum + column.whole; });
  if (whole <= room) {
    for (const ColumnNeed& column : columns) widths.push_back(column.whole);
    widths.back() += room - whole;
    return widths;
  }
  const int least = std::accumulate(columns.begin(), columns.end(), 0,
                                    [](int sum, const ColumnNeed& column) { return sum + column.least; });
  const std::int64_t spare = room > least ? room - least : 0;
  const std::int64_t lacking = whole - least;  // > spare, since whole > room
  for (const ColumnNeed& column : columns) {
    widths.push_back(column.least +
                     (lacking == 0 ? 0 : static_cast<int>(spare * (column.whole - column.least) / lacking)));
  }
  return widths;
}

}  // namespace brisko
