/*
 * Checks how new terminal settings are merged into the current ones. Flags and control characters
 * are taken over as given, while the rates are worked out from the speed codes in c_cflag and, for
 * the longer struct, from the numbers beside them. The table drives both overloads of
 * ApplyTermios; the other tests fix the starting settings and the rate behind each code.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>

#include "KernelTermios.h"

namespace brisko::cuse {
namespace {

struct RateCase {
  const char* name;
  // Chooses the overload: true passes the whole struct with its rate numbers, false only the base,
  // which has none.
  bool termios2;
  std::uint32_t cflag;
  std::uint32_t ospeed;  // given with termios2
  std::uint32_t ispeed;
  std::uint32_t wantOut;
  std::uint32_t wantIn;
};

class TermiosRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(TermiosRates, KeepTheFlagsAndFollowTheKernelsRateRules) {
  const RateCase& c = GetParam();
  KernelTermios2 current = DefaultTermios();
  // Unlike the 9600 that the defaults carry, so a rate that is kept can be told from one that is
  // reset.
  current.c_ospeed = current.c_ispeed = 4800;  // as set before, by number
  KernelTermios2 set = current;
  set.base.c_cflag = c.cflag;
  set.base.c_iflag = IXON | IXOFF;
  set.base.c_cc[VMIN] = 7;
  set.c_ospeed = c.ospeed;
  set.c_ispeed = c.ispeed;
  if (c.termios2)
    ApplyTermios(current, set);
  else
    ApplyTermios(current, set.base);
  EXPECT_EQ(0, std::memcmp(&current.base, &set.base, sizeof set.base)) << "flags and control characters kept";
  EXPECT_EQ(c.wantOut, current.c_ospeed);
  EXPECT_EQ(c.wantIn, current.c_ispeed);
}

constexpr std::uint32_t k8N1 = CS8 | CREAD | CLOCAL;

// An input code of 0 makes the input rate follow the output rate; B1200 in the input bits gives
// 9600 out and 1200 in. kBother without numbers keeps 4800.
INSTANTIATE_TEST_SUITE_P(
    Rows, TermiosRates,
    ::testing::Values(
        RateCase{"standard_code_by_termios", false, k8N1 | B115200, 0, 0, 115200, 115200},
        RateCase{"standard_code_by_termios2_overrides_the_number", true, k8N1 | B9600, 12345, 12345, 9600, 9600},
        RateCase{"bother_by_termios2_takes_the_number", true, k8N1 | kBother, 250000, 250000, 250000, 250000},
        RateCase{"bother_by_termios_keeps_the_rate_set_before", false, k8N1 | kBother, 0, 0, 4800, 4800},
        RateCase{"split_input_rate", true, k8N1 | B9600 | (B1200 << kInputShift), 0, 0, 9600, 1200},
        RateCase{"split_input_rate_by_number", true, k8N1 | kBother | (kBother << kInputShift), 31250, 1000, 31250,
                 1000},
        RateCase{"hang_up", false, k8N1 | B0, 0, 0, 0, 0},
        RateCase{"seven_even_two_stop_bits_rtscts", false, CS7 | PARENB | CSTOPB | CRTSCTS | B2400, 0, 0, 2400, 2400},
        RateCase{"five_bits_mark_parity", false, CS5 | PARENB | PARODD | CMSPAR | B300, 0, 0, 300, 300},
        RateCase{"highest_standard_code", false, k8N1 | B4000000, 0, 0, 4000000, 4000000}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(KernelTermios, StartsAsASerialPortAt9600With8N1) {
  const KernelTermios2 t = DefaultTermios();
  EXPECT_EQ(static_cast<std::uint32_t>(B9600), t.base.c_cflag & kCbaud);
  EXPECT_EQ(static_cast<std::uint32_t>(CS8), t.base.c_cflag & CSIZE);
  EXPECT_EQ(0U, t.base.c_cflag & (PARENB | CSTOPB));
  EXPECT_EQ(9600U, t.c_ospeed);
  EXPECT_EQ(9600U, t.c_ispeed);
  EXPECT_FALSE(IsHangUpRate(t));
}

// B0 is a known code with rate 0, so an unknown code has to be told apart by -1.
TEST(KernelTermios, NamesTheRateOfEachStandardCodeOnly) {
  EXPECT_EQ(0, StandardRate(B0));
  EXPECT_EQ(50, StandardRate(B50));
  EXPECT_EQ(38400, StandardRate(B38400));
  EXPECT_EQ(57600, StandardRate(B57600));
  EXPECT_EQ(-1, StandardRate(kBother));
}

}  // namespace
}  // namespace brisko::cuse
