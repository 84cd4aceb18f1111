#pragma once
// Lines of cells written as aligned columns, as brisko's tables are.

#include <ostream>
#include <string>
#include <vector>

namespace brisko::cli {

// Each line on a line of its own, every cell padded to its column's widest
// cell with two blanks between columns and none after the last. Widths count
// bytes, which is right for the ASCII that the tables mostly hold.
void WriteColumns(std::ostream& out, const std::vector<std::vector<std::string>>& lines);

}  // namespace brisko::cli
