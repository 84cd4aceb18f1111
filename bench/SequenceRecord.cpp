/*
 * Computes any byte of a stream from its offset alone, so sender and checker need no stored copy
 * of the data. CounterOf goes the other way, and accepts a record only if building it again gives
 * the same bytes.
 */
#include "SequenceRecord.h"

#include <algorithm>

namespace brisko::bench {

namespace {

// A 64-bit mix (splitmix64's finaliser): a changed bit anywhere in stream
// or counter changes about half of the check.
std::uint32_t CheckOf(std::uint8_t stream, std::uint32_t counter) {
  // The stream id sits above the 32 counter bits, so no two pairs start from the same value.
  std::uint64_t x = (std::uint64_t{stream} << 32U) | counter;
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27U)) * 0x94d049bb133111ebULL;
  x ^= x >> 31U;
  return static_cast<std::uint32_t>(x & 0xffffffU);
}

std::byte ByteOf(std::uint32_t value, unsigned index) {
  return static_cast<std::byte>((value >> (8U * index)) & 0xffU);
}

}  // namespace

Record RecordOf(std::uint8_t stream, std::uint32_t counter) {
  const std::uint32_t check = CheckOf(stream, counter);
  // Low bytes come first: stream 2 with counter 258 starts 02 02 01 00 00, followed by the check.
  return {std::byte{stream},  ByteOf(counter, 0), ByteOf(counter, 1), ByteOf(counter, 2),
          ByteOf(counter, 3), ByteOf(check, 0),   ByteOf(check, 1),   ByteOf(check, 2)};
}

void StreamBytes(std::uint8_t stream, std::uint64_t offset, std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    // The counter has 32 bits, so the bytes repeat after 2^32 records, or 32 GiB.
    const Record record = RecordOf(stream, static_cast<std::uint32_t>(at / kRecordSize));
    const std::size_t skip = at % kRecordSize;
    // Offset 13 with 6 bytes wanted takes 3 from record 1 (skip 5), then 3 from the start of
    // record 2.
    const std::size_t count = std::min(kRecordSize - skip, out.size() - done);
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(skip), count,
                out.begin() + static_cast<std::ptrdiff_t>(done));
    done += count;
  }
}

std::optional<std::uint32_t> CounterOf(std::uint8_t stream, std::span<const std::byte, kRecordSize> bytes) {
  if (bytes[0] != std::byte{stream}) return std::nullopt;
  std::uint32_t counter = 0;
  for (unsigned i = 0; i < 4; ++i) counter |= std::to_integer<std::uint32_t>(bytes[1 + i]) << (8U * i);
  if (!std::equal(bytes.begin(), bytes.end(), RecordOf(stream, counter).begin())) return std::nullopt;
  return counter;
}

}  // namespace brisko::bench
