#include "TextColumns.h"

#include <algorithm>

namespace brisko::cli {

void WriteColumns(std::ostream& out, const std::vector<std::vector<std::string>>& lines) {
  std::vector<std::size_t> widths;
  for (const auto& line : lines) {
    widths.resize(std::max(widths.size(), line.size()));
    for (std::size_t column = 0; column < line.size(); ++column)
      widths[column] = std::max(widths[column], line[column].size());
  }
  for (const auto& line : lines) {
    std::string text;
    for (std::size_t column = 0; column < line.size(); ++column) {
      text += line[column];
      if (column + 1 < line.size()) text += std::string(widths[column] - line[column].size() + 2, ' ');
    }
    out << text << '\n';
  }
}

}  // namespace brisko::cli
