/*
 * Checks how ModemLines crosses the outputs of two sides like a null modem, and how it counts what
 * changes on the program's inputs. The table rows set both sides once and compare the program's
 * whole view. The plain tests repeat the setters and look at their results and at the counters,
 * directly or through a snapshot given to ChangedSince.
 */
#include <gtest/gtest.h>

#include "ModemLines.h"

namespace brisko::cuse {
namespace {

struct WiringCase {
  const char* name;
  int program;
  int hub;
  int view;
};

class Wiring : public ::testing::TestWithParam<WiringCase> {};

TEST_P(Wiring, ShowsTheProgramItsOwnOutputsAndTheHubsThroughTheNullModem) {
  ModemLines lines;
  lines.SetProgramOutputs(GetParam().program);
  lines.SetHubOutputs(GetParam().hub);
  EXPECT_EQ(GetParam().view, lines.ProgramView());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Wiring,
    ::testing::Values(WiringCase{"all_off", 0, 0, 0},
                      WiringCase{"program_dtr_and_rts_only", TIOCM_DTR | TIOCM_RTS, 0, TIOCM_DTR | TIOCM_RTS},
                      WiringCase{"hub_dtr_is_dsr_and_dcd", 0, TIOCM_DTR, TIOCM_DSR | TIOCM_CAR},
                      WiringCase{"hub_rts_is_cts", 0, TIOCM_RTS, TIOCM_CTS},
                      WiringCase{"hub_ri_is_ri", 0, TIOCM_RNG, TIOCM_RNG},
                      WiringCase{"program_cannot_set_its_inputs", TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG, 0, 0},
                      WiringCase{"hub_cannot_set_other_lines", 0, TIOCM_CTS | TIOCM_DSR | TIOCM_CAR, 0},
                      WiringCase{"everything", TIOCM_DTR | TIOCM_RTS, TIOCM_DTR | TIOCM_RTS | TIOCM_RNG,
                                 TIOCM_DTR | TIOCM_RTS | TIOCM_DSR | TIOCM_CAR | TIOCM_CTS | TIOCM_RNG}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ModemLines, CountsEachChangeOfAnInputOnce) {
  ModemLines lines;
  EXPECT_TRUE(lines.SetHubOutputs(TIOCM_DTR));
  EXPECT_FALSE(lines.SetHubOutputs(TIOCM_DTR));
  EXPECT_TRUE(lines.SetHubOutputs(TIOCM_RTS | TIOCM_RNG));
  EXPECT_TRUE(lines.SetHubOutputs(0));
  // DTR on takes dsr and dcd to 1, and its repeat adds nothing. RTS with RI then drops DTR, so dsr
  // and dcd reach 2 while cts and rng reach 1. The final 0 brings those two to 2.
  const LineCounts& c = lines.Counts();
  EXPECT_EQ(2U, c.dsr);
  EXPECT_EQ(2U, c.dcd);
  EXPECT_EQ(2U, c.cts);
  EXPECT_EQ(2U, c.rng);
}

TEST(ModemLines, ProgramChangesCountNothing) {
  ModemLines lines;
  EXPECT_TRUE(lines.SetProgramOutputs(TIOCM_DTR));
  EXPECT_FALSE(lines.SetProgramOutputs(TIOCM_DTR));
  const LineCounts& c = lines.Counts();
  EXPECT_EQ(0U, c.dsr + c.dcd + c.cts + c.rng);
}

TEST(ModemLines, TellsAChangeOnlyOfTheLinesAsked) {
  ModemLines lines;
  // A copy, so that it keeps the counts from before the change.
  const LineCounts before = lines.Counts();
  lines.SetHubOutputs(TIOCM_RTS);
  EXPECT_TRUE(ModemLines::ChangedSince(before, lines.Counts(), TIOCM_CTS));
  EXPECT_TRUE(ModemLines::ChangedSince(before, lines.Counts(), TIOCM_CTS | TIOCM_DSR));
  EXPECT_FALSE(ModemLines::ChangedSince(before, lines.Counts(), TIOCM_DSR | TIOCM_CAR | TIOCM_RNG));
  // An empty mask asks about no line, so the answer is false although CTS changed.
  EXPECT_FALSE(ModemLines::ChangedSince(before, lines.Counts(), 0));
}

}  // namespace
}  // namespace brisko::cuse
