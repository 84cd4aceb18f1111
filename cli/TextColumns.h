#pragma once
// Lines of cells written as aligned columns, as brisko's tables are, and
// fitted to a terminal's width where asked.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace brisko::cli {

// Each line on a line of its own, every cell padded to its column's widest
// cell with two blanks between columns and none at the end. Widths count
// characters (code points), which is right for the text the tables hold.
// A line with fewer cells than the first: its last cell is not measured
// and runs on over the columns it lacks. With `width`, no line is longer:
// the widest column but the first gives way first, one character at a
// time, down to 4, and a cell cut short ends in "~"; lines still too long
// (a very narrow terminal, a cell that runs on) are cut at `width`. Every
// cell is shown with its control characters escaped (Printable).
void WriteColumns(std::ostream& out, std::vector<std::vector<std::string>> lines,
                  std::optional<std::size_t> width = std::nullopt);

// `text` cut to at most `width` characters, ending in "~" when it was cut.
std::string FittedText(std::string_view text, std::size_t width);

// The characters (code points) of `text`.
std::size_t CharCount(std::string_view text);

}  // namespace brisko::cli
