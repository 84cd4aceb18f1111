/*
 * Checks that Escape doubles each 255 while copying into an output of limited room. The bytes
 * written exceed the bytes read by one for each 255 copied, and data that does not fit stays
 * unread.
 */
#include <gtest/gtest.h>

#include <string>

#include "TelnetEscape.h"
#include "TelnetText.h"

namespace brisko::rfc2217 {
namespace {

using test::Bytes;
using test::Spell;

struct EscapeCase {
  std::string name;
  std::string data;  // words, see TelnetText.h
  std::size_t room;  // of the output
  // Counts data bytes, while `room` counts output bytes: 255 255 255 reads 3 and fills 6.
  std::size_t read;
  std::string written;
};

class EscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, DoublesEvery255AsRoomAllows) {
  const EscapeCase& row = GetParam();
  // No row's data holds a '?', so a write past the reported count shows up below.
  std::string out(row.room, '?');
  const EscapeProgress progress = Escape(Bytes(row.data), out);
  EXPECT_EQ(progress.read, row.read);
  EXPECT_EQ(Spell(out.substr(0, progress.written)), Spell(Bytes(row.written)));
  EXPECT_EQ(out.substr(progress.written), std::string(row.room - progress.written, '?')) << "wrote past its count";
}

// A doubled 255 goes out whole or not at all: 'ab' 255 with room for 3 stops after 'ab' and leaves
// one byte unused. With room for 1, a leading 255 makes no progress, so both counts stay 0.
INSTANTIATE_TEST_SUITE_P(Rows, EscapeTest,
                         testing::Values(EscapeCase{"nothing", "", 8, 0, ""},
                                         EscapeCase{"data_without_255_unchanged", "'a' 0 13 10 254", 8, 5,
                                                    "'a' 0 13 10 254"},
                                         EscapeCase{"cr_and_nul_not_stuffed", "13 0 13", 8, 3, "13 0 13"},
                                         EscapeCase{"single_255", "255", 8, 1, "IAC IAC"},
                                         EscapeCase{"255_first_and_last", "255 'ab' 255", 8, 4, "IAC IAC 'ab' IAC IAC"},
                                         EscapeCase{"run_of_255", "255 255 255", 6, 3, "IAC IAC IAC IAC IAC IAC"},
                                         EscapeCase{"room_ends_the_copy", "'abcdef'", 4, 4, "'abcd'"},
                                         EscapeCase{"pair_not_cut_at_the_end_of_room", "'ab' 255", 3, 2, "'ab'"},
                                         EscapeCase{"pair_fits_exactly", "'ab' 255", 4, 3, "'ab' IAC IAC"},
                                         EscapeCase{"no_room", "255", 1, 0, ""}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::rfc2217
