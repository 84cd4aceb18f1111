// What an RFC 2217 bridge's stage passes to the server of what the program
// set on a port that tells its own settings (a CUSE port), over fake streams.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "FakeStream.h"
#include "Rfc2217Stage.h"
#include "TelnetText.h"

namespace brisko::hub {
namespace {

using rfc2217::test::Bytes;
using rfc2217::test::Spell;
using test::FakeStream;

std::string Text(const test::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

test::Bytes Octets(const std::string& text) { return {text.begin(), text.end()}; }

struct SettingsCase {
  std::string name;
  std::uint32_t baud;
  std::string sent;  // to the server after the change, as TelnetText spells it: rate, size, parity, stop bits, flow
};

void PrintTo(const SettingsCase& row, std::ostream* out) { *out << row.name; }

class ProgramSettings : public testing::TestWithParam<SettingsCase> {};

// A rate of 0 is a hang-up, which to a server would ask for its current
// rate: such settings never reach it, while any other rate goes at once.
TEST_P(ProgramSettings, ReachTheServerUnlessTheirRateIsZero) {
  asio::io_context io;
  FakeStream port;
  FakeStream connection;
  Rfc2217Stage stage(io, port, connection, {[] { return std::size_t{0}; }, [](const std::string&) {}});
  stage.Connected();
  connection.Feed(Octets(Bytes("IAC DO 44")));
  std::vector<std::byte> buffer(64);
  stage.serverSide().Read(buffer);
  ASSERT_EQ(stage.remote().comPort, rfc2217::ComPortStatus::Agreed);
  const std::size_t before = connection.written().size();

  rfc2217::PortSettings settings;
  settings.baud = GetParam().baud;
  stage.Configure(settings);
  EXPECT_EQ(Spell(Text(connection.written()).substr(before)), Spell(Bytes(GetParam().sent)));
}

INSTANTIATE_TEST_SUITE_P(Rates, ProgramSettings,
                         testing::Values(SettingsCase{"rate_0_is_held_back", 0, ""},
                                         SettingsCase{
                                             "a_rate_goes", 9600,
                                             "IAC SB 44 1 0 0 37 128 IAC SE IAC SB 44 2 8 IAC SE "
                                             "IAC SB 44 3 1 IAC SE IAC SB 44 4 1 IAC SE IAC SB 44 5 1 IAC SE"}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub
