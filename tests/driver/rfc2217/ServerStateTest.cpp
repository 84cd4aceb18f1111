/*
 * Replays a server's answers into a fresh ServerState and compares what it keeps with a table.
 * Each row spells one or more payloads in words; Bytes turns them into octets and Take gets them
 * one at a time, in the order of the row. The state is compared once, after the last payload, so a
 * row with several also shows what a later answer replaces and what it leaves alone. A row may
 * first announce a rate through AskedBaud, which decides how an ambiguous baud rate answer is
 * read.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "ComPort.h"
#include "ServerState.h"
#include "TelnetText.h"

namespace brisko::rfc2217 {
namespace {

using test::Bytes;

// The fields after `applied` default to a server that reported nothing, so a row names just what
// its payloads change. An absent optional means "not reported", which differs from a reported 0.
struct ReportCase {
  std::string name;
  // The telnet framing and the option byte are left out: "101 0 0 37 128" is code 101 and a rate
  // with its high byte first, 37 * 256 + 128 = 9600.
  std::string payloads;  // words of each payload (code and value), separated by " | "
  AppliedSettings applied;
  std::optional<std::uint8_t> lineState{};
  std::optional<std::uint8_t> modemState{};
  bool suspended = false;
  // Counts payloads, not bytes: "113 1 | 255 1" gives 2.
  std::uint64_t malformed = 0;
  std::optional<std::uint32_t> askedBaud{};
};

class ServerStateTest : public testing::TestWithParam<ReportCase> {};

TEST_P(ServerStateTest, KeepsWhatTheServerReported) {
  const ReportCase& row = GetParam();
  ServerState state;
  // Has to come before the first payload: the value 0 0 0 0 75 0 0 0 reads as 19200 (75 * 256)
  // once 19200 was asked for, but as 75 without asking.
  if (row.askedBaud) state.AskedBaud(*row.askedBaud);
  std::string rest = row.payloads;
  // Starting at 0 rather than npos makes the body run at least once, so an empty row still hands
  // over one empty payload, which counts as malformed.
  for (std::size_t bar = 0; bar != std::string::npos;) {
    bar = rest.find('|');
    // With no bar left, `bar` is npos and this takes the whole remainder. The blanks beside a bar
    // are skipped by Bytes.
    const std::string bytes = Bytes(rest.substr(0, bar));
    // The span points into `bytes`, which ends with this iteration, so the state must copy what it
    // keeps.
    state.Take(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (bar != std::string::npos) rest = rest.substr(bar + 1);
  }
  // Every row checks all five results, so a payload that also changes something it should not
  // fails here.
  EXPECT_EQ(state.applied(), row.applied);
  EXPECT_EQ(state.lineState(), row.lineState);
  EXPECT_EQ(state.modemState(), row.modemState);
  EXPECT_EQ(state.suspended(), row.suspended);
  EXPECT_EQ(state.malformed(), row.malformed);
}

// Fills the positions before the field a row sets, since these initializers cannot skip one.
constexpr std::nullopt_t kNone = std::nullopt;

// A modem state replaces the earlier one whole: after 49 (32 + 16 + 1), 200 leaves just 128 + 64 +
// 8. Applied settings gather field by field instead. A surplus byte in a rate is tolerated when it
// is a nul: "101 0 0 0 37 128" is 9600, while "101 1 0 0 37 128", just as long, is malformed.
INSTANTIATE_TEST_SUITE_P(
    Rows, ServerStateTest,
    testing::Values(
        ReportCase{"baud_rate_applied", "101 0 0 37 128", {.baud = 9600}},
        ReportCase{"baud_rate_with_255_bytes", "101 0 0 255 0", {.baud = 0xFF00}},
        ReportCase{"data_size_applied", "102 7", {.dataBits = 7}},
        ReportCase{"parity_applied", "103 3", {.parity = Parity::Even}},
        ReportCase{"stop_size_applied", "104 3", {.stopBits = StopBits::OneAndHalf}},
        ReportCase{"flow_control_applied", "105 3", {.flow = FlowControl::RtsCts}},
        ReportCase{"latest_answer_kept", "101 0 0 37 128 | 101 0 1 194 0", {.baud = 115200}},
        ReportCase{"all_settings",
                   "101 0 0 75 0 | 102 8 | 103 1 | 104 2 | 105 2",
                   {.baud = 19200,
                    .dataBits = 8,
                    .parity = Parity::None,
                    .stopBits = StopBits::Two,
                    .flow = FlowControl::XonXoff}},
        ReportCase{"other_control_states_not_kept", "105 4 | 105 7 | 105 10 | 105 16 | 105 19", {}},
        ReportCase{"dtr_on_rts_off", "105 8 | 105 12", {.dtr = true, .rts = false}},
        ReportCase{"dtr_off_rts_on", "105 9 | 105 11", {.dtr = false, .rts = true}},
        ReportCase{"break_on", "105 5", {.breakOn = true}},
        ReportCase{"break_on_then_off", "105 5 | 105 6", {.breakOn = false}},
        ReportCase{
            "flow_and_lines_apart", "105 3 | 105 8 | 105 11", {.flow = FlowControl::RtsCts, .dtr = true, .rts = true}},
        ReportCase{"line_state", "106 16", {}, line_state::kBreak},
        ReportCase{"modem_state", "107 48", {}, kNone, modem_state::kDsr | modem_state::kCts},
        ReportCase{"latest_modem_state",
                   "107 49 | 107 200",
                   {},
                   kNone,
                   modem_state::kDcd | modem_state::kRi | modem_state::kDeltaDcd},
        ReportCase{"suspend", "108", {}, kNone, kNone, true},
        ReportCase{"suspend_then_resume", "108 | 109", {}, kNone, kNone, false},
        ReportCase{"answers_that_keep_nothing", "100 'ser2net' | 100 | 110 30 | 111 255 | 112 3", {}},
        ReportCase{"empty", "", {}, kNone, kNone, false, 1},
        ReportCase{"client_code", "1 0 0 37 128", {}, kNone, kNone, false, 1},
        ReportCase{"code_past_the_last", "113 1 | 255 1", {}, kNone, kNone, false, 2},
        ReportCase{"baud_rate_too_short", "101 0 37 128", {}, kNone, kNone, false, 1},
        ReportCase{"baud_rate_too_long", "101 1 0 0 37 128", {}, kNone, kNone, false, 1},
        ReportCase{"baud_rate_after_a_nul", "101 0 0 0 37 128", {.baud = 9600}},
        ReportCase{"baud_rate_before_nuls", "101 0 0 37 128 0 0", {.baud = 9600}},
        ReportCase{"baud_rate_among_nuls_read_as_asked",
                   "101 0 0 0 0 75 0 0 0",
                   {.baud = 19200},
                   kNone,
                   kNone,
                   false,
                   0,
                   19200},
        ReportCase{"baud_rate_among_nuls_without_asking", "101 0 0 0 0 75 0 0 0", {.baud = 75}},
        ReportCase{"baud_rate_as_a_one_byte_code", "101 3", {.baud = 19200}, kNone, kNone, false, 0, 19200},
        ReportCase{"baud_rate_as_a_one_byte_code_never_asked", "101 3", {}, kNone, kNone, false, 1},
        ReportCase{"no_value", "102 | 106 | 107", {}, kNone, kNone, false, 3},
        ReportCase{"value_too_long", "102 7 7 | 107 1 2", {}, kNone, kNone, false, 2},
        ReportCase{"data_size_out_of_range", "102 0 | 102 4 | 102 9", {}, kNone, kNone, false, 3},
        ReportCase{"parity_out_of_range", "103 0 | 103 6", {}, kNone, kNone, false, 2},
        ReportCase{"stop_size_out_of_range", "104 0 | 104 4", {}, kNone, kNone, false, 2},
        ReportCase{"control_out_of_range", "105 0 | 105 20", {}, kNone, kNone, false, 2},
        ReportCase{"purge_out_of_range", "112 0 | 112 4", {}, kNone, kNone, false, 2},
        ReportCase{"suspend_with_a_value", "108 1", {}, kNone, kNone, false, 1},
        ReportCase{"bad_answer_keeps_the_good_one", "102 7 | 102 9", {.dataBits = 7}, kNone, kNone, false, 1}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::rfc2217
