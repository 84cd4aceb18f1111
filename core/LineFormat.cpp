/*
 * Turns a two-character line format text into its value and back, with one letter table for both
 * directions, so "7e" is read as 7E and written back in upper case.
 */
#include "LineFormat.h"

#include <array>
#include <stdexcept>

namespace brisko {

namespace {

// Indexed by the parity's code.
constexpr std::array<char, 6> kParityLetters = {'?', 'N', 'O', 'E', 'M', 'S'};

}  // namespace

std::optional<LineFormat> LineFormatOf(std::string_view text) {
  if (text.size() == 2 && text[0] >= '5' && text[0] <= '8') {
    const char letter = text[1] >= 'a' && text[1] <= 'z' ? static_cast<char>(text[1] - 'a' + 'A') : text[1];
    // Starts at 1 because no parity has code 0, so "8?" is refused. For "7E" the letter is found
    // at 3, Parity::Even.
    for (std::size_t code = 1; code < kParityLetters.size(); ++code) {
      if (kParityLetters[code] == letter) {
        return LineFormat{static_cast<unsigned>(text[0] - '0'), static_cast<Parity>(code)};
      }
    }
  }
  return std::nullopt;
}

LineFormat ParseLineFormat(std::string_view text) {
  if (const std::optional<LineFormat> format = LineFormatOf(text)) return *format;
  throw std::invalid_argument("'" + std::string(text) +
                              "' is not a line format: give the data bits (5 to 8) and the parity "
                              "(N, O, E, M or S), as in 8N or 7E");
}

// The parity indexes the table unchecked, so it must be one of the enum's values.
std::string LineFormatText(const LineFormat& format) {
  return {static_cast<char>('0' + format.dataBits), kParityLetters[static_cast<std::size_t>(format.parity)]};
}

}  // namespace brisko
