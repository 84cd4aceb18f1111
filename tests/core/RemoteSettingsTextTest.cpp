// What a server confirmed, in words: each of the hub's names and values,
// the order kept, and what this reader does not know shown as it came.

#include <gtest/gtest.h>

#include "RemoteSettingsText.h"

namespace brisko {
namespace {

// One list of names and values in the order received, with the whole line of text expected for it.
struct WordsCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<RemoteValue> values;
  std::string text;
};

class RemoteSettingsWords : public testing::TestWithParam<WordsCase> {};

TEST_P(RemoteSettingsWords, SaysEachValueInWords) { EXPECT_EQ(RemoteSettingsText(GetParam().values), GetParam().text); }

// Each pair gives its own phrase, joined by a comma and a blank, with no sorting or merging: a
// name that comes twice is said twice. An unknown name, or an unknown value of a known name, is
// written as the two words received, so cts gives "CTS on" for true but "cts maybe" for maybe.
// Only the value 1 takes the singular "stop bit"; 1.5 and 2 take "stop bits".
const std::vector<WordsCase> kWordsCases = {
    {"nothing", {}, ""},
    {"a_line_as_a_device_needs_it",
     {{"option", "agreed"},
      {"baud", "19200"},
      {"data_bits", "7"},
      {"parity", "even"},
      {"stop_bits", "1"},
      {"flow", "none"}},
     "RFC 2217 agreed, 19200 baud, 7 data bits, even parity, 1 stop bit, no flow control"},
    {"the_other_settings",
     {{"parity", "none"}, {"stop_bits", "1.5"}, {"flow", "xon-xoff"}, {"flow", "rts-cts"}, {"stop_bits", "2"}},
     "no parity, 1.5 stop bits, XON/XOFF flow control, RTS/CTS flow control, 2 stop bits"},
    {"the_option_asked_and_refused",
     {{"option", "asked"}, {"option", "refused"}},
     "RFC 2217 asked, no answer yet, RFC 2217 refused"},
    {"modem_lines_and_suspension",
     {{"cts", "true"}, {"dsr", "false"}, {"dcd", "true"}, {"ri", "false"}, {"suspended", "true"}},
     "CTS on, DSR off, DCD on, RI off, suspended by the server"},
    {"the_programs_lines_as_the_server_put_them",
     {{"dtr", "true"}, {"rts", "false"}, {"break", "true"}, {"break", "false"}, {"dtr", "false"}, {"rts", "true"}},
     "DTR on, RTS off, break on, break off, DTR off, RTS on"},
    {"what_a_newer_hub_may_add", {{"overrun", "true"}, {"cts", "maybe"}}, "overrun true, cts maybe"},
};

INSTANTIATE_TEST_SUITE_P(Values, RemoteSettingsWords, testing::ValuesIn(kWordsCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brisko
