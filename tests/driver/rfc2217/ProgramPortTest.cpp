#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <optional>
#include <string>

#include "ProgramPort.h"

namespace brisko::rfc2217 {
namespace {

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
  mode.c_cflag |= row.cflag;
  mode.c_iflag |= row.iflag;
  const LineFormat line{7, Parity::Even};
  const PortSettings settings = SettingsOf(mode, 19200, line);
  EXPECT_EQ(settings.stopBits, row.stopBits);
  EXPECT_EQ(settings.flow, row.flow);
  EXPECT_EQ(settings.baud, 19200U) << "the hub's rate is taken as it is";
  EXPECT_EQ(settings.line, line) << "the stored format, whatever the mode says";
}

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

struct StatusCase {
  std::string name;
  std::uint8_t status;
  std::optional<Purge> purge;
};

class PurgeOfTest : public testing::TestWithParam<StatusCase> {};

TEST_P(PurgeOfTest, MapsFlushesToPurges) { EXPECT_EQ(PurgeOf(GetParam().status), GetParam().purge); }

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
