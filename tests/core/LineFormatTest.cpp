/*
 * Checks the two-character line format, data bits followed by a parity letter, in both directions.
 * Accepted texts go through ParseLineFormat, and the expected format goes through LineFormatText,
 * which gives the upper-case form. Refused texts must throw std::invalid_argument with a message
 * that quotes them and tells the user what to type.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "LineFormat.h"

namespace brisko {
namespace {

// `text` and `canonical` differ where lower case is read: "7e" is accepted but written back as
// "7E".
struct LineFormatCase {
  std::string name;
  std::string text;
  LineFormat format;
  std::string canonical;
};

class LineFormatTest : public testing::TestWithParam<LineFormatCase> {};

// Writing starts from the row's own format, not from the parsed one, so a fault in reading doesn't
// also show up as a fault in writing.
TEST_P(LineFormatTest, ReadsAndWritesBack) {
  const LineFormatCase& row = GetParam();
  EXPECT_EQ(ParseLineFormat(row.text), row.format);
  EXPECT_EQ(LineFormatText(row.format), row.canonical);
}

INSTANTIATE_TEST_SUITE_P(Rows, LineFormatTest,
                         testing::Values(LineFormatCase{"eight_none", "8N", {8, Parity::None}, "8N"},
                                         LineFormatCase{"seven_even", "7E", {7, Parity::Even}, "7E"},
                                         LineFormatCase{"lower_case_read", "7e", {7, Parity::Even}, "7E"},
                                         LineFormatCase{"six_odd", "6o", {6, Parity::Odd}, "6O"},
                                         LineFormatCase{"five_mark", "5M", {5, Parity::Mark}, "5M"},
                                         LineFormatCase{"eight_space", "8s", {8, Parity::Space}, "8S"}),
                         [](const auto& row) { return row.param.name; });

struct BadLineFormatCase {
  std::string name;
  std::string text;
};

class BadLineFormatTest : public testing::TestWithParam<BadLineFormatCase> {};

// FAIL is reached only if the text was accepted. The message is the same for each kind of mistake,
// apart from the quoted text.
TEST_P(BadLineFormatTest, IsRefusedWithWhatToGive) {
  const BadLineFormatCase& row = GetParam();
  try {
    ParseLineFormat(row.text);
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()), "'" + row.text +
                                             "' is not a line format: give the data bits (5 to 8) and the parity "
                                             "(N, O, E, M or S), as in 8N or 7E");
  }
}

// 4 and 9 lie directly outside the allowed 5 to 8 data bits. Blanks, a stop bit as in "8N1" and a
// parity word are refused because the whole text must be the two characters.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadLineFormatTest,
    testing::Values(BadLineFormatCase{"empty", ""}, BadLineFormatCase{"data_bits_alone", "8"},
                    BadLineFormatCase{"parity_first", "N8"}, BadLineFormatCase{"nine_data_bits", "9N"},
                    BadLineFormatCase{"four_data_bits", "4N"}, BadLineFormatCase{"unknown_parity", "8X"},
                    BadLineFormatCase{"stop_bits_added", "8N1"}, BadLineFormatCase{"leading_blank", " 8N"},
                    BadLineFormatCase{"trailing_blank", "8N "}, BadLineFormatCase{"parity_word", "8none"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko
