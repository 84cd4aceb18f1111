/*
 * Checks the commands and bytes the RFC 2217 client code produces, with no connection or serial
 * port involved. One table feeds single commands to AppendCommand and compares the encoded
 * subnegotiation. Two more feed a before and an after state to ChangeCommands, one with port
 * settings and one with the program's lines, and the plain tests cover SettingsCommands, which
 * gets a single state, and ControlGroupOf. Command lists are compared as whole vectors, so a
 * missing, extra or reordered command fails a test.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ComPort.h"
#include "TelnetText.h"

namespace brisko::rfc2217 {

// Found by argument lookup, so beside the type's own namespace.
void PrintTo(const ComPortCommand& command, std::ostream* out) {
  *out << "{" << static_cast<int>(command.code) << ", " << command.value << "}";
}

namespace {

using test::Bytes;
using test::Spell;

// The name becomes the last part of the test's name, so GoogleTest needs it to be unique in the
// table and made of letters, digits and underscores.
struct CommandCase {
  std::string name;
  ComPortCommand command;
  // Decimal values and telnet names, which Bytes turns into raw bytes. A data byte of 255 has the
  // same value as IAC and is written that way here.
  std::string bytes;  // words
};

class CommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, IsSentAsThisSubnegotiation) {
  const CommandCase& row = GetParam();
  // Starts non-empty so that a row also fails if AppendCommand overwrites the buffer instead of
  // adding to its end.
  std::string out = "x";
  AppendCommand(row.command, out);
  // Both sides go through Spell so that a failure prints readable words instead of control bytes.
  EXPECT_EQ(Spell(out), Spell("x" + Bytes(row.bytes)));
}

using enum ComPortCode;

// The baud rate takes four bytes, highest first: 9600 is 37 * 256 + 128, hence 0 0 37 128, and
// 115200 is 65536 + 194 * 256, hence 0 1 194 0. The other commands carry one byte. A 255 in the
// value is doubled, because a single IAC would be read as the start of a telnet command: 0xFF00
// goes out as 0 0 IAC IAC 0, while the IAC before SE stays single.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandTest,
    testing::Values(CommandCase{"baud_9600", {SetBaudRate, 9600}, "IAC SB 44 1 0 0 37 128 IAC SE"},
                    CommandCase{"baud_115200", {SetBaudRate, 115200}, "IAC SB 44 1 0 1 194 0 IAC SE"},
                    CommandCase{"baud_with_a_255_byte", {SetBaudRate, 0xFF00}, "IAC SB 44 1 0 0 IAC IAC 0 IAC SE"},
                    CommandCase{"baud_of_four_255_bytes",
                                {SetBaudRate, 0xFFFFFFFF},
                                "IAC SB 44 1 IAC IAC IAC IAC IAC IAC IAC IAC IAC SE"},
                    CommandCase{"data_size_5", {SetDataSize, 5}, "IAC SB 44 2 5 IAC SE"},
                    CommandCase{"data_size_8", {SetDataSize, 8}, "IAC SB 44 2 8 IAC SE"},
                    CommandCase{"parity_none", {SetParity, 1}, "IAC SB 44 3 1 IAC SE"},
                    CommandCase{"parity_odd", {SetParity, 2}, "IAC SB 44 3 2 IAC SE"},
                    CommandCase{"parity_even", {SetParity, 3}, "IAC SB 44 3 3 IAC SE"},
                    CommandCase{"parity_mark", {SetParity, 4}, "IAC SB 44 3 4 IAC SE"},
                    CommandCase{"parity_space", {SetParity, 5}, "IAC SB 44 3 5 IAC SE"},
                    CommandCase{"one_stop_bit", {SetStopSize, 1}, "IAC SB 44 4 1 IAC SE"},
                    CommandCase{"two_stop_bits", {SetStopSize, 2}, "IAC SB 44 4 2 IAC SE"},
                    CommandCase{"one_and_a_half_stop_bits", {SetStopSize, 3}, "IAC SB 44 4 3 IAC SE"},
                    CommandCase{"no_flow_control", {SetControl, 1}, "IAC SB 44 5 1 IAC SE"},
                    CommandCase{"xon_xoff", {SetControl, 2}, "IAC SB 44 5 2 IAC SE"},
                    CommandCase{"rts_cts", {SetControl, 3}, "IAC SB 44 5 3 IAC SE"},
                    CommandCase{"break_on", {SetControl, 5}, "IAC SB 44 5 5 IAC SE"},
                    CommandCase{"break_off", {SetControl, 6}, "IAC SB 44 5 6 IAC SE"},
                    CommandCase{"dtr_on", {SetControl, 8}, "IAC SB 44 5 8 IAC SE"},
                    CommandCase{"dtr_off", {SetControl, 9}, "IAC SB 44 5 9 IAC SE"},
                    CommandCase{"rts_on", {SetControl, 11}, "IAC SB 44 5 11 IAC SE"},
                    CommandCase{"rts_off", {SetControl, 12}, "IAC SB 44 5 12 IAC SE"},
                    CommandCase{"purge_receive", {PurgeData, 1}, "IAC SB 44 12 1 IAC SE"},
                    CommandCase{"purge_transmit", {PurgeData, 2}, "IAC SB 44 12 2 IAC SE"},
                    CommandCase{"purge_both", {PurgeData, 3}, "IAC SB 44 12 3 IAC SE"},
                    CommandCase{"line_state_mask", {SetLineStateMask, 0x1E}, "IAC SB 44 10 30 IAC SE"},
                    CommandCase{"modem_state_mask_255", {SetModemStateMask, 0xFF}, "IAC SB 44 11 IAC IAC IAC SE"}),
    [](const auto& row) { return row.param.name; });

// Holds nothing but the defaults of PortSettings, so a changed default shows up in the tests that
// use it.
const PortSettings k9600{};  // 9600 8N1, no flow control
// Differs from k9600 in all five settings that have a command, so a change between the two, either
// way, must yield five commands.
const PortSettings k19200_7E2_RtsCts{
    .baud = 19200, .stopBits = StopBits::Two, .flow = FlowControl::RtsCts, .line = {7, Parity::Even}};

// SettingsCommands has no earlier state to compare with, so it names every setting. The order is
// baud rate, data size, parity, stop bits, flow control.
TEST(SettingsCommandsTest, OnConnectEverySettingInOrder) {
  EXPECT_EQ(SettingsCommands(k19200_7E2_RtsCts),
            (std::vector<ComPortCommand>{
                {SetBaudRate, 19200}, {SetDataSize, 7}, {SetParity, 3}, {SetStopSize, 2}, {SetControl, 3}}));
  // Default values are sent as well; none is skipped for being the default.
  EXPECT_EQ(SettingsCommands(k9600),
            (std::vector<ComPortCommand>{
                {SetBaudRate, 9600}, {SetDataSize, 8}, {SetParity, 1}, {SetStopSize, 1}, {SetControl, 1}}));
}

// Both states are complete settings, and an empty command list means that nothing may be sent.
struct ChangeCase {
  std::string name;
  PortSettings before;
  PortSettings after;
  std::vector<ComPortCommand> commands;
};

class ChangeTest : public testing::TestWithParam<ChangeCase> {};

// The type of the two states selects the ChangeCommands overload: PortSettings here, ProgramLines
// in LinesTest.
TEST_P(ChangeTest, SendsWhatChangedInOrder) {
  const ChangeCase& row = GetParam();
  EXPECT_EQ(ChangeCommands(row.before, row.after), row.commands);
}

// Takes the settings by value, so the shared constant passed in stays as it is. The change is a
// plain function pointer, which means the lambdas in the table can't capture anything.
PortSettings With(PortSettings settings, void (*change)(PortSettings&)) {
  change(settings);
  return settings;
}

// Each command carries the value of the after state, as the last two rows show by swapping the
// same pair: baud rate 19200 one way, 9600 the other.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChangeTest,
    testing::Values(
        ChangeCase{"nothing", k9600, k9600, {}},
        ChangeCase{"baud_rate", k9600, With(k9600, [](PortSettings& s) { s.baud = 115200; }), {{SetBaudRate, 115200}}},
        ChangeCase{
            "stop_bits", k9600, With(k9600, [](PortSettings& s) { s.stopBits = StopBits::Two; }), {{SetStopSize, 2}}},
        ChangeCase{"flow_control",
                   k9600,
                   With(k9600, [](PortSettings& s) { s.flow = FlowControl::XonXoff; }),
                   {{SetControl, 2}}},
        ChangeCase{
            "parity", k9600, With(k9600, [](PortSettings& s) { s.line.parity = Parity::Odd; }), {{SetParity, 2}}},
        ChangeCase{"baud_and_flow_control_in_order",
                   k9600,
                   With(k9600,
                        [](PortSettings& s) {
                          // Flow control is assigned first, yet the baud rate command is expected
                          // first: the order belongs to ChangeCommands, not to the way the
                          // settings were made.
                          s.flow = FlowControl::RtsCts;
                          s.baud = 19200;
                        }),
                   {{SetBaudRate, 19200}, {SetControl, 3}}},
        ChangeCase{"everything",
                   k9600,
                   k19200_7E2_RtsCts,
                   {{SetBaudRate, 19200}, {SetDataSize, 7}, {SetParity, 3}, {SetStopSize, 2}, {SetControl, 3}}},
        ChangeCase{"back_again",
                   k19200_7E2_RtsCts,
                   k9600,
                   {{SetBaudRate, 9600}, {SetDataSize, 8}, {SetParity, 1}, {SetStopSize, 1}, {SetControl, 1}}}),
    [](const auto& row) { return row.param.name; });

// Each line has a pair of SetControl values, on and off: 8 and 9 for DTR, 11 and 12 for RTS, 5 and
// 6 for break.
struct LinesCase {
  std::string name;
  ProgramLines before;
  ProgramLines after;
  std::vector<ComPortCommand> commands;
};

class LinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(LinesTest, SendsWhatChangedInOrder) {
  const LinesCase& row = GetParam();
  EXPECT_EQ(ChangeCommands(row.before, row.after), row.commands);
}

// Lines not named in these constants keep their defaults; LinesCommandsTest expects the three
// "off" values for this one.
constexpr ProgramLines kAllOff{};
constexpr ProgramLines kDtr{.dtr = true};
constexpr ProgramLines kRts{.rts = true};
constexpr ProgramLines kDtrRts{.dtr = true, .rts = true};
// Keeps DTR and RTS on, so that going from kDtrRts to this state changes the break alone.
constexpr ProgramLines kBreak{.dtr = true, .rts = true, .breakOn = true};

// Commands follow the order DTR, RTS, break. From kRts to kDtr, DTR rises (8) and RTS drops (12),
// so two commands result; from kAllOff to kBreak all three lines change, giving 8, 11, 5.
INSTANTIATE_TEST_SUITE_P(
    Rows, LinesTest,
    testing::Values(LinesCase{"nothing", kDtrRts, kDtrRts, {}},
                    LinesCase{"dtr_raised", kAllOff, kDtr, {{SetControl, 8}}},
                    LinesCase{"dtr_dropped", kDtr, kAllOff, {{SetControl, 9}}},
                    LinesCase{"rts_raised", kAllOff, kRts, {{SetControl, 11}}},
                    LinesCase{"rts_dropped", kRts, kAllOff, {{SetControl, 12}}},
                    LinesCase{"dtr_before_rts", kRts, kDtr, {{SetControl, 8}, {SetControl, 12}}},
                    LinesCase{"break_on", kDtrRts, kBreak, {{SetControl, 5}}},
                    LinesCase{"break_off", kBreak, kDtrRts, {{SetControl, 6}}},
                    LinesCase{
                        "everything_at_once", kAllOff, kBreak, {{SetControl, 8}, {SetControl, 11}, {SetControl, 5}}}),
    [](const auto& row) { return row.param.name; });

// A line that is off is sent as an explicit "off" and not left out, because a single state says
// nothing about what the port had before.
TEST(LinesCommandsTest, OnConnectEveryLineInOrder) {
  EXPECT_EQ(SettingsCommands(kAllOff),
            (std::vector<ComPortCommand>{{SetControl, 9}, {SetControl, 12}, {SetControl, 6}}));
  EXPECT_EQ(SettingsCommands(kBreak),
            (std::vector<ComPortCommand>{{SetControl, 8}, {SetControl, 11}, {SetControl, 5}}));
}

// The groups are not plain ranges at the upper end: 16 and 18 belong to inbound flow, but 17 and
// 19 to outbound flow. A range check from 13 upward would put 17 and 19 in the wrong group.
TEST(ControlGroupTest, EachValueSpeaksOfOneStateOfThePort) {
  const std::vector<std::pair<std::uint32_t, ControlGroup>> rows = {
      {0, ControlGroup::OutboundFlow}, {1, ControlGroup::OutboundFlow},  {3, ControlGroup::OutboundFlow},
      {4, ControlGroup::Break},        {5, ControlGroup::Break},         {6, ControlGroup::Break},
      {7, ControlGroup::Dtr},          {8, ControlGroup::Dtr},           {9, ControlGroup::Dtr},
      {10, ControlGroup::Rts},         {11, ControlGroup::Rts},          {12, ControlGroup::Rts},
      {13, ControlGroup::InboundFlow}, {16, ControlGroup::InboundFlow},  {17, ControlGroup::OutboundFlow},
      {18, ControlGroup::InboundFlow}, {19, ControlGroup::OutboundFlow},
  };
  for (const auto& [value, group] : rows) {
    // Prints the control value, since the comparison itself would show only the two groups.
    EXPECT_EQ(ControlGroupOf(value), group) << value;
  }
}

}  // namespace
}  // namespace brisko::rfc2217
