/*
 * Runs TelnetDecoder over streams spelt in words and compares the data, the commands and the error
 * counts with a table. Decode feeds one decoder the stream in pieces, joins the data left of each
 * piece and lets a Recorder turn the handler's calls into text. The test repeats this with
 * different cuts and expects an equal Decoded each time. Data and events are gathered apart, so
 * their order relative to each other is not checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TelnetDecoder.h"
#include "TelnetText.h"

namespace brisko::rfc2217 {
namespace {

using test::Bytes;
using test::Spell;

// Everything the decoder made of a stream.
struct Decoded {
  std::string data;                 // spelt
  std::vector<std::string> events;  // "WILL 1", "SB 44: 101 0 0 37 128" (payload in decimal)
  std::uint64_t malformed = 0;
  std::uint64_t overlong = 0;

  // Lets one EXPECT_EQ compare the data, the events and both counts.
  bool operator==(const Decoded&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failed comparison as
// text.
void PrintTo(const Decoded& decoded, std::ostream* out) {
  *out << "data [" << decoded.data << "] events [";
  for (const std::string& event : decoded.events) *out << event << "; ";
  *out << "] malformed " << decoded.malformed << " overlong " << decoded.overlong;
}

class Recorder final : public TelnetDecoder::Handler {
 public:
  void Negotiation(std::uint8_t verb, std::uint8_t option) override {
    // Spell names the verb (251 becomes "WILL"), but the option is written as a number, since
    // Spell would turn option 255 into "IAC".
    events.push_back(Spell(std::string{static_cast<char>(verb)}) + " " + std::to_string(option));
  }
  void Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    std::string event = "SB " + std::to_string(option) + ":";
    // Decimal for all values, so a payload byte of 255 does not look like a command. An empty
    // payload leaves "SB 44:" alone.
    for (const std::uint8_t byte : payload) event += " " + std::to_string(byte);
    events.push_back(event);
  }
  std::vector<std::string> events;
};

// Feeds `stream` in the pieces that `cuts` (ascending offsets) make.
Decoded Decode(const std::string& stream, const std::vector<std::size_t>& cuts) {
  // One decoder serves all pieces, because a command cut at the end of a piece must be carried
  // over to the next in its state.
  TelnetDecoder decoder;
  Recorder recorder;
  std::string data;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  // The end of the stream closes the last piece, so empty `cuts` feeds the stream whole.
  ends.push_back(stream.size());
  for (const std::size_t end : ends) {
    std::string piece = stream.substr(from, end - from);
    // Decode works in place: it leaves the data at the front of `piece` and returns its length.
    // The argument is evaluated before substr copies, so the copy sees the result: 'a' 255 255 'b'
    // becomes 'a' 255 'b', length 3.
    data += piece.substr(0, decoder.Decode(piece, recorder));
    from = end;
  }
  return {Spell(data), recorder.events, decoder.malformed(), decoder.overlong()};
}

struct DecodeCase {
  std::string name;
  std::string stream;  // words, see TelnetText.h
  std::string data;    // words
  std::vector<std::string> events;
  std::uint64_t malformed = 0;
  // Apart from `malformed`: a subnegotiation over the limit adds 1 here and nothing there.
  std::uint64_t overlong = 0;
};

class DecoderTest : public testing::TestWithParam<DecodeCase> {};

// Each stream is decoded whole, cut in two at every point, and byte by
// byte: a command split between reads must decode as if it were not.
TEST_P(DecoderTest, DecodesTheSameWhereverTheStreamIsCut) {
  const DecodeCase& row = GetParam();
  const std::string stream = Bytes(row.stream);
  // Going through Bytes and Spell brings the row's words to the spelling that Decode returns: "'a'
  // 255 'b'" becomes "97 IAC 98".
  const Decoded expected{Spell(Bytes(row.data)), row.events, row.malformed, row.overlong};
  EXPECT_EQ(Decode(stream, {}), expected);
  // Running from 1 to the size less 1 keeps both pieces from being empty.
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    EXPECT_EQ(Decode(stream, {cut}), expected) << "cut at " << cut;
  }
  std::vector<std::size_t> everyByte;
  // For n bytes these are n - 1 cuts, and Decode adds the end, which makes n pieces of one byte.
  for (std::size_t cut = 1; cut < stream.size(); ++cut) everyByte.push_back(cut);
  EXPECT_EQ(Decode(stream, everyByte), expected) << "byte by byte";
}

// A subnegotiation of COM-PORT-OPTION with `length` bytes after the option.
std::string LongSubnegotiation(std::size_t length) {
  std::string words = "IAC SB 44";
  for (std::size_t i = 0; i < length; ++i) words += " 7";
  return words + " IAC SE";
}

// The event expected from LongSubnegotiation(count), spelt as Recorder spells it.
std::string Sevens(std::size_t count) {
  std::string words = "SB 44:";
  for (std::size_t i = 0; i < count; ++i) words += " 7";
  return words;
}

// The option byte counts toward the limit: after the 44, kLimit - 1 bytes are kept, while kLimit
// bytes drop the whole subnegotiation.
constexpr std::size_t kLimit = TelnetDecoder::kSubnegotiationLimit;

// An undoubled 255 is lost in plain data but kept in a payload, and counts as malformed in both. A
// command inside a subnegotiation discards what was gathered, counts 1 and is still carried out
// itself. Pairs are matched from the left, so in "IAC IAC SE" the SE is payload 240 and the
// subnegotiation goes on. A stream that ends inside a command gives no event and no error, since
// the rest could still arrive.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecoderTest,
    testing::Values(
        DecodeCase{"plain_data_with_cr_and_nul_unchanged", "'hello' 13 10 13 0 0", "'hello' 13 10 13 0 0", {}},
        DecodeCase{"doubled_255_is_one_data_byte", "'a' IAC IAC 'b'", "'a' 255 'b'", {}},
        DecodeCase{"doubled_255_at_both_ends", "IAC IAC 'x' IAC IAC", "255 'x' 255", {}},
        DecodeCase{"four_doubled_255", "IAC IAC IAC IAC IAC IAC IAC IAC", "255 255 255 255", {}},
        DecodeCase{"negotiations_between_data",
                   "'a' IAC WILL 1 'b' IAC WONT 3 IAC DO 44 IAC DONT 0 'c'",
                   "'abc'",
                   {"WILL 1", "WONT 3", "DO 44", "DONT 0"}},
        DecodeCase{"negotiation_of_option_255", "IAC WILL 255", "", {"WILL 255"}},
        DecodeCase{"subnegotiation", "IAC SB 44 101 0 0 37 128 IAC SE", "", {"SB 44: 101 0 0 37 128"}},
        DecodeCase{"subnegotiation_between_data", "'a' IAC SB 44 107 48 IAC SE 'b'", "'ab'", {"SB 44: 107 48"}},
        DecodeCase{
            "doubled_255_inside_a_subnegotiation", "IAC SB 44 111 IAC IAC IAC SE IAC IAC", "255", {"SB 44: 111 255"}},
        DecodeCase{"bare_240_inside_a_subnegotiation_is_payload", "IAC SB 44 1 240 IAC SE", "", {"SB 44: 1 240"}},
        DecodeCase{"subnegotiation_of_option_255", "IAC SB IAC IAC 1 IAC SE", "", {"SB 255: 1"}},
        DecodeCase{"subnegotiation_without_payload", "IAC SB 44 IAC SE", "", {"SB 44:"}},
        DecodeCase{"other_commands_dropped", "'a' IAC NOP IAC GA IAC DM IAC BRK IAC AYT IAC EC IAC EL 'b'", "'ab'", {}},
        DecodeCase{"stray_end_of_subnegotiation_dropped", "'a' IAC SE 'b'", "'ab'", {}},
        DecodeCase{"undoubled_255_before_data_loses_the_255", "'a' IAC 'bc'", "'abc'", {}, 1},
        DecodeCase{"undoubled_255_inside_a_subnegotiation_kept",
                   "IAC SB 44 101 0 IAC 0 0 IAC SE",
                   "",
                   {"SB 44: 101 0 255 0 0"},
                   1},
        DecodeCase{"subnegotiation_cut_short_by_a_command", "IAC SB 44 101 0 IAC WILL 3 'x'", "'x'", {"WILL 3"}, 1},
        DecodeCase{
            "subnegotiation_cut_short_by_another", "IAC SB 44 1 IAC SB 44 107 16 IAC SE", "", {"SB 44: 107 16"}, 1},
        DecodeCase{"doubled_iac_then_se_inside_is_payload",
                   "IAC SB 44 1 IAC IAC SE 'x' IAC SE 'y'",
                   "'y'",
                   {"SB 44: 1 255 240 120"}},
        DecodeCase{"empty_subnegotiation_dropped", "'a' IAC SB IAC SE 'b'", "'ab'", {}, 1},
        DecodeCase{"truncated_command_at_the_end", "'a' IAC", "'a'", {}},
        DecodeCase{"truncated_negotiation_at_the_end", "'a' IAC DO", "'a'", {}},
        DecodeCase{"truncated_subnegotiation_at_the_end", "'a' IAC SB 44 1 0 IAC", "'a'", {}},
        DecodeCase{
            "subnegotiation_at_the_limit_kept", LongSubnegotiation(kLimit - 1) + " 'x'", "'x'", {Sevens(kLimit - 1)}},
        DecodeCase{"subnegotiation_over_the_limit_dropped", LongSubnegotiation(kLimit) + " 'x'", "'x'", {}, 0, 1},
        DecodeCase{"over_long_one_does_not_hide_the_next",
                   LongSubnegotiation(3 * kLimit) + " IAC SB 44 106 2 IAC SE",
                   "",
                   {"SB 44: 106 2"},
                   0,
                   1}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::rfc2217
