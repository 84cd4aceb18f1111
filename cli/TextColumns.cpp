#include "TextColumns.h"

#include <algorithm>
#include <numeric>

#include "PrintableText.h"
#include "ShortText.h"

namespace brisko::cli {

namespace {

constexpr std::size_t kGap = 2;
// A column cut narrower than this says nothing.
constexpr std::size_t kNarrowest = 4;

std::vector<std::size_t> ColumnWidths(const std::vector<std::vector<std::string>>& lines) {
  std::vector<std::size_t> widths;
  const std::size_t columns = lines.empty() ? 0 : lines.front().size();
  for (const auto& line : lines) {
    widths.resize(std::max(widths.size(), line.size()));
    // The last cell of a short line runs on over the columns it lacks.
    const std::size_t measured = line.size() < columns ? line.size() - 1 : line.size();
    for (std::size_t column = 0; column < measured; ++column)
      widths[column] = std::max(widths[column], CharCount(line[column]));
  }
  return widths;
}

std::size_t LineWidth(const std::vector<std::size_t>& widths) {
  if (widths.empty()) return 0;
  return std::accumulate(widths.begin(), widths.end(), std::size_t{0}) + kGap * (widths.size() - 1);
}

// Narrows the widest columns after the first until the line fits `width`
// or none can give more.
void Narrow(std::vector<std::size_t>& widths, std::size_t width) {
  while (LineWidth(widths) > width && widths.size() > 1) {
    const auto widest = std::max_element(widths.begin() + 1, widths.end());
    if (*widest <= kNarrowest) return;
    --*widest;
  }
}

}  // namespace

std::size_t CharCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

std::string FittedText(std::string_view text, std::size_t width) {
  if (CharCount(text) <= width) return std::string(text);
  if (width == 0) return "";
  return std::string(CutToChars(text, width - 1)) + "~";
}

void WriteColumns(std::ostream& out, std::vector<std::vector<std::string>> lines, std::optional<std::size_t> width) {
  // Cells hold anyone's text (the store, the hub's document): a control
  // character would restyle or clear the terminal. Escaped before they are
  // measured, so widths count what is shown.
  for (auto& line : lines)
    std::ranges::transform(line, line.begin(), [](const std::string& cell) { return Printable(cell); });
  std::vector<std::size_t> widths = ColumnWidths(lines);
  if (width) Narrow(widths, *width);
  for (const auto& line : lines) {
    std::string text;
    for (std::size_t column = 0; column < line.size(); ++column) {
      const bool last = column + 1 == line.size();
      const std::string cell = last ? line[column] : FittedText(line[column], widths[column]);
      text += cell;
      if (!last) text += std::string(widths[column] - CharCount(cell) + kGap, ' ');
    }
    // An empty last cell leaves no blanks behind.
    text.erase(text.find_last_not_of(' ') + 1);
    out << (width ? FittedText(text, *width) : text) << '\n';
  }
}

}  // namespace brisko::cli
