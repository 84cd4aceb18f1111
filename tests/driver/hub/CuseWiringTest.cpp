// A CUSE port's wiring as the hub uses it: the program's line that each
// connect signal follows, and the lines the hub side shows the program.

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <optional>
#include <string>

#include "ComPort.h"
#include "CuseWiring.h"

namespace brisko::hub {
namespace {

// The wiring is crossed: the program's own outputs drive what its peer sees, so its DTR arrives as
// DSR and DCD and its RTS as CTS. For cnRing the result is an empty optional, not 0.
TEST(CuseWiring, EachConnectSignalFollowsTheProgramLineWiredToIt) {
  EXPECT_EQ(ProgramLineOf(cnDsr), TIOCM_DTR);
  EXPECT_EQ(ProgramLineOf(cnDcd), TIOCM_DTR) << "a null modem joins DSR and DCD";
  EXPECT_EQ(ProgramLineOf(cnCts), TIOCM_RTS);
  EXPECT_EQ(ProgramLineOf(cnRing), std::nullopt) << "no wire: the port's holders";
}

// An empty modemState means the server has reported nothing yet, which differs from 0, a report
// with every line off. While connected, the first gives DTR and RTS, the second no lines.
struct HubLinesCase {
  std::string name;
  bool connected;
  std::optional<std::uint8_t> modemState;
  int lines;
};

class HubLinesTest : public testing::TestWithParam<HubLinesCase> {};

TEST_P(HubLinesTest, ShowTheConnectionAndTheServersPort) {
  EXPECT_EQ(HubLinesOf(GetParam().connected, GetParam().modemState), GetParam().lines);
}

namespace modem = rfc2217::modem_state;

// The server's lines sit in the high four bits of the state, the change bits in the low four. For
// 0xF0 while connected, CTS gives RTS, DSR gives DTR and RI gives RNG, while DCD adds nothing.
// Without a connection the same 0xF0 gives 0.
INSTANTIATE_TEST_SUITE_P(Rows, HubLinesTest,
                         testing::Values(HubLinesCase{"not_connected", false, std::nullopt, 0},
                                         HubLinesCase{"not_connected_whatever_the_server_said", false, 0xF0, 0},
                                         HubLinesCase{"connected", true, std::nullopt, TIOCM_DTR | TIOCM_RTS},
                                         HubLinesCase{"server_lines_all_off", true, 0, 0},
                                         HubLinesCase{"server_dsr_is_dsr_and_dcd", true, modem::kDsr, TIOCM_DTR},
                                         HubLinesCase{"server_dcd_alone_shows_nothing", true, modem::kDcd, 0},
                                         HubLinesCase{"server_cts_is_cts", true, modem::kCts, TIOCM_RTS},
                                         HubLinesCase{"server_ri_is_ri", true, modem::kRi, TIOCM_RNG},
                                         HubLinesCase{"change_bits_ignored", true,
                                                      modem::kDeltaCts | modem::kDeltaDsr | modem::kDeltaDcd, 0},
                                         HubLinesCase{"all_on", true, 0xF0, TIOCM_DTR | TIOCM_RTS | TIOCM_RNG}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub
