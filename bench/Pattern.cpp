/*
 * Fills a table with one period of pseudo-random bytes and repeats the stream behind it, so
 * reading at an offset is a slice, not a copy. FirstMismatch walks received data through such
 * slices. The table does not change after construction, so the callers of ThePattern can share it.
 */
#include "Pattern.h"

#include <algorithm>
#include <cstring>

namespace brisko::bench {

Pattern::Pattern() : table_{} {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (std::size_t i = 0; i < kPeriod; ++i) {
    // splitmix64: cheap, and no byte value is favoured.
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t mixed = state;
    mixed = (mixed ^ (mixed >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    mixed = (mixed ^ (mixed >> 27U)) * 0x94D049BB133111EBULL;
    table_[i] = static_cast<std::byte>(mixed ^ (mixed >> 31U));
  }
  // The tail repeats the stream on, so every span of kMaxSpan bytes is contiguous.
  for (std::size_t i = kPeriod; i < kPeriod + kMaxSpan; ++i) table_[i] = table_[i - kPeriod];
}

std::span<const std::byte> Pattern::At(std::uint64_t offset, std::size_t length) const {
  // Offset 65530 starts at index 9. Callers must use the returned size, which is capped at
  // kMaxSpan.
  return {table_ + offset % kPeriod, std::min(length, kMaxSpan)};
}

std::int64_t Pattern::FirstMismatch(std::span<const std::byte> received, std::uint64_t offset) const {
  while (!received.empty()) {
    const auto expected = At(offset, received.size());
    // memcmp settles the usual matching case quickly; the bytewise search runs only once a
    // difference is known.
    if (std::memcmp(expected.data(), received.data(), expected.size()) != 0) {
      const auto where = std::mismatch(expected.begin(), expected.end(), received.begin());
      return static_cast<std::int64_t>(offset) + (where.first - expected.begin());
    }
    offset += expected.size();
    received = received.subspan(expected.size());
  }
  return -1;
}

}  // namespace brisko::bench

namespace brisko::bench {

const Pattern& ThePattern() {
  static const Pattern pattern;
  return pattern;
}

}  // namespace brisko::bench
