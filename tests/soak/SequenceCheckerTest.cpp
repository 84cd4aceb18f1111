// The soak run's sequence checker, fed received streams made from the sent
// one: each row says what the relay did to it and what must be found.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "SequenceChecker.h"
#include "SequenceRecord.h"

namespace brisko::bench {
namespace {

constexpr std::uint8_t kStream = 3;
constexpr std::uint64_t kSent = 4000;

using Bytes = std::vector<std::byte>;

// All 4000 bytes from position 0. Each row cuts or alters a fresh copy of this, so the offsets in
// the rows are positions in the sent stream.
Bytes Sent() {
  Bytes bytes(kSent);
  StreamBytes(kStream, 0, bytes);
  return bytes;
}

// The sent stream without [from, from + count).
Bytes Without(Bytes bytes, std::size_t from, std::size_t count) {
  // `from + count` may not pass the end of `bytes`: erase does not check its range.
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from),
              bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
  return bytes;
}

struct Row {
  std::string name;
  // Called inside the test body, so a row holds only the recipe and its stream is built when the
  // row runs.
  std::function<Bytes()> received;
  std::size_t chunk;  // bytes per Take()
  std::uint64_t missing;
  // Runs of missing bytes, not bytes: a single drop of 333 bytes is 1.
  std::uint64_t gaps;
  std::uint64_t misplaced;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name when a test fails.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class SequenceCheckerTest : public testing::TestWithParam<Row> {};

// In each row, received - misplaced + missing equals kSent. The changed byte gives 4000 - 1 + 1,
// the never-sent byte 3901 - 1 + 100.
TEST_P(SequenceCheckerTest, PlacesEveryByteOrCountsIt) {
  const Row& row = GetParam();
  const Bytes received = row.received();
  SequenceChecker checker(kStream);
  for (std::size_t at = 0; at < received.size(); at += row.chunk) {
    // The last piece may be shorter than a chunk, and subspan must not reach past the end: 3667
    // bytes in chunks of 64 end with a piece of 19.
    checker.Take(std::span(received).subspan(at, std::min(row.chunk, received.size() - at)), kSent);
  }
  // Nothing received follows a dropped tail to reveal it, so the total sent has to be given here.
  // With an empty stream the loop never runs and this call alone must yield the 4000 missing.
  checker.Finish(kSent);
  EXPECT_EQ(checker.received(), received.size());
  EXPECT_EQ(checker.missing(), row.missing);
  EXPECT_EQ(checker.gaps(), row.gaps);
  EXPECT_EQ(checker.misplaced(), row.misplaced);
}

// In the row with two drops the later cut is made first, so that 805 still counts from the start
// of the sent stream. Bytes 895 to 899 survive between the cuts, hence two gaps, 100 + 90 = 190
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Streams, SequenceCheckerTest,
    testing::Values(Row{"everything_in_order", Sent, 1000, 0, 0, 0},
                    Row{"everything_a_byte_at_a_time", Sent, 1, 0, 0, 0},
                    Row{"a_drop_off_the_record_grid", [] { return Without(Sent(), 101, 333); }, 64, 333, 1, 0},
                    Row{"two_drops_around_a_short_run", [] { return Without(Without(Sent(), 900, 100), 805, 90); }, 7,
                        190, 2, 0},
                    Row{"the_tail_dropped", [] { return Without(Sent(), 3000, 1000); }, 512, 1000, 1, 0},
                    Row{"the_head_dropped", [] { return Without(Sent(), 0, 17); }, 512, 17, 1, 0},
                    Row{"nothing_arrived", [] { return Bytes{}; }, 1, kSent, 1, 0},
                    Row{"a_changed_byte",
                        [] {
                          Bytes bytes = Sent();
                          // Flipping a bit makes the byte differ from the sent one whatever its
                          // value was.
                          bytes[1234] ^= std::byte{0x40};
                          return bytes;
                        },
                        100, 1, 1, 1},
                    Row{"a_record_twice",
                        [] {
                          Bytes bytes = Sent();
                          bytes.insert(bytes.begin() + 800, bytes.begin() + 792, bytes.begin() + 800);
                          return bytes;
                        },
                        100, 0, 0, 8},
                    Row{"two_records_swapped",
                        [] {
                          Bytes bytes = Sent();
                          // Bytes 400 to 407 trade places with 408 to 415. Nothing is lost, yet
                          // the row expects one record to count as missing and as misplaced.
                          std::swap_ranges(bytes.begin() + 400, bytes.begin() + 408, bytes.begin() + 408);
                          return bytes;
                        },
                        100, 8, 1, 8},
                    Row{"a_byte_that_was_never_sent",
                        [] {
                          Bytes bytes = Without(Sent(), 3900, 100);
                          bytes.push_back(std::byte{0x55});
                          return bytes;
                        },
                        100, 100, 1, 1}),
    [](const testing::TestParamInfo<Row>& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::bench
