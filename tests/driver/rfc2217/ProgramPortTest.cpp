/*
 * Checks how terminal flags and packet-mode status bytes translate into port settings, line
 * formats and purges. The functions get plain values, so no terminal is opened. SettingsOf reads
 * stop bits and flow control from the flags but takes the rate and the line format from its
 * caller; LineFormatOfMode can supply that format from the control flags, and PurgeOf works on the
 * status byte alone.
 */
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <optional>
#include <string>

#include "ProgramPort.h"

namespace brisko::rfc2217 {
namespace {

// The two flag fields are added to a raw mode, so a row lists only what it sets beyond that.
struct ModeCase {
  std::string name;
  tcflag_t cflag;
  tcflag_t iflag;
  StopBits stopBits;
  FlowControl flow;
};

class SettingsOfTest : public testing::TestWithParam<ModeCase> {};

TEST_P(SettingsOfTest, ReadsStopBitsAndFlowControl) {
  const ModeCase& row = GetParam();
  termios mode{};
  ::cfmakeraw(&mode);
  // The character size is a field of several bits, not a flag: cfmakeraw has set CS8, and adding
  // CS7 to it still reads as CS8.
  mode.c_cflag |= row.cflag;
  mode.c_iflag |= row.iflag;
  // Seven bits with even parity matches none of the rows' modes, so a format taken from the mode
  // by mistake would show.
  const LineFormat line{7, Parity::Even};
  const PortSettings settings = SettingsOf(mode, 19200, line);
  EXPECT_EQ(settings.stopBits, row.stopBits);
  EXPECT_EQ(settings.flow, row.flow);
  EXPECT_EQ(settings.baud, 19200U) << "the hub's rate is taken as it is";
  EXPECT_EQ(settings.line, line) << "the stored format, whatever the mode says";
}

// IXON or IXOFF alone is enough for XonXoff, and CRTSCTS takes precedence when both kinds are set.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsOfTest,
    testing::Values(ModeCase{"raw", 0, 0, StopBits::One, FlowControl::None},
                    ModeCase{"cstopb_two_stop_bits", CSTOPB, 0, StopBits::Two, FlowControl::None},
                    ModeCase{"crtscts", CRTSCTS, 0, StopBits::One, FlowControl::RtsCts},
                    ModeCase{"ixon", 0, IXON, StopBits::One, FlowControl::XonXoff},
                    ModeCase{"ixoff", 0, IXOFF, StopBits::One, FlowControl::XonXoff},
                    ModeCase{"ixon_and_ixoff", 0, IXON | IXOFF, StopBits::One, FlowControl::XonXoff},
                    ModeCase{"crtscts_wins_over_ixon", CRTSCTS | CSTOPB, IXON, StopBits::Two, FlowControl::RtsCts},
                    ModeCase{"data_size_and_parity_of_the_mode_ignored", CS7 | PARENB | PARODD, 0, StopBits::One,
                             FlowControl::None}),
    [](const auto& row) { return row.param.name; });

struct FormatCase {
  std::string name;
  tcflag_t cflag;
  LineFormat line;
};

class LineFormatOfModeTest : public testing::TestWithParam<FormatCase> {};

// A port that keeps what the program sets (a CUSE port) gives its format
// from the mode; 7E1 among them, which a pseudo-terminal cannot carry.
TEST_P(LineFormatOfModeTest, ReadsTheDataSizeAndParity) {
  const FormatCase& row = GetParam();
  EXPECT_EQ(LineFormatOfMode(row.cflag), row.line);
  // This overload takes the flags directly. CSTOPB and IXON are added to every row to show that
  // stop bits and flow control are still read from the flags when the format comes from them too.
  const PortSettings settings = SettingsOf(row.cflag | CSTOPB, IXON, 2400, LineFormatOfMode(row.cflag));
  EXPECT_EQ(settings.line, row.line);
  EXPECT_EQ(settings.stopBits, StopBits::Two);
  EXPECT_EQ(settings.flow, FlowControl::XonXoff);
  EXPECT_EQ(settings.baud, 2400U);
}

// Parity counts only with PARENB set; without it PARODD and CMSPAR are ignored. With PARENB,
// CMSPAR turns odd into mark and even into space, so PARODD with CMSPAR gives mark and CMSPAR
// without PARODD gives space.
INSTANTIATE_TEST_SUITE_P(
    Rows, LineFormatOfModeTest,
    testing::Values(FormatCase{"cs5", CS5, {5, Parity::None}}, FormatCase{"cs6", CS6, {6, Parity::None}},
                    FormatCase{"cs7", CS7, {7, Parity::None}}, FormatCase{"cs8", CS8, {8, Parity::None}},
                    FormatCase{"seven_even", CS7 | PARENB, {7, Parity::Even}},
                    FormatCase{"eight_odd", CS8 | PARENB | PARODD, {8, Parity::Odd}},
                    FormatCase{"mark", CS8 | PARENB | PARODD | CMSPAR, {8, Parity::Mark}},
                    FormatCase{"space", CS7 | PARENB | CMSPAR, {7, Parity::Space}},
                    FormatCase{"parodd_without_parenb_is_none", CS8 | PARODD, {8, Parity::None}},
                    FormatCase{"cmspar_without_parenb_is_none", CS6 | CMSPAR | PARODD, {6, Parity::None}},
                    FormatCase{"other_flags_change_nothing", CS7 | PARENB | CREAD | CLOCAL | HUPCL, {7, Parity::Even}}),
    [](const auto& row) { return row.param.name; });

// An empty purge means that the status asks for nothing to be discarded.
struct StatusCase {
  std::string name;
  std::uint8_t status;
  std::optional<Purge> purge;
};

class PurgeOfTest : public testing::TestWithParam<StatusCase> {};

TEST_P(PurgeOfTest, MapsFlushesToPurges) { EXPECT_EQ(PurgeOf(GetParam().status), GetParam().purge); }

// One status byte can report several events, so the flush bits have to be tested apart from the
// rest: TIOCPKT_IOCTL together with TIOCPKT_FLUSHREAD still gives Purge::Receive, and both flush
// bits give the single value Purge::Both.
INSTANTIATE_TEST_SUITE_P(
    Rows, PurgeOfTest,
    testing::Values(StatusCase{"data", TIOCPKT_DATA, std::nullopt},
                    StatusCase{"input_flushed", TIOCPKT_FLUSHREAD, Purge::Receive},
                    StatusCase{"output_flushed", TIOCPKT_FLUSHWRITE, Purge::Transmit},
                    StatusCase{"both_flushed", TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE, Purge::Both},
                    StatusCase{"settings_alone", TIOCPKT_IOCTL, std::nullopt},
                    StatusCase{"settings_and_input_flushed", TIOCPKT_IOCTL | TIOCPKT_FLUSHREAD, Purge::Receive},
                    StatusCase{"flow_control_bits", TIOCPKT_DOSTOP | TIOCPKT_NOSTOP | TIOCPKT_STOP | TIOCPKT_START,
                               std::nullopt}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::rfc2217
