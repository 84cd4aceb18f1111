#pragma once
// The deterministic byte stream that every bulk transfer sends and checks.
//
// Byte i of a stream is table[i mod P] for a pseudo-random table whose
// length P is prime, so a lost, doubled or reordered block of any power-of-
// two size shows up as a mismatch at its first byte.

#include <cstddef>
#include <cstdint>
#include <span>

namespace brisko::bench {

class Pattern {
 public:
  Pattern();

  // Up to `length` bytes of the stream from `offset` on (at most kMaxSpan).
  std::span<const std::byte> At(std::uint64_t offset, std::size_t length) const;

  // The offset of the first byte of `received` that differs from the stream
  // at `offset`, or -1 when all match.
  std::int64_t FirstMismatch(std::span<const std::byte> received, std::uint64_t offset) const;

  static constexpr std::size_t kMaxSpan = 64 * 1024;

 private:
  static constexpr std::size_t kPeriod = 65521;
  std::byte table_[kPeriod + kMaxSpan];  // the period, then its start again
};

}  // namespace brisko::bench

namespace brisko::bench {

// The one stream table of the run (it is large: keep it off the stack).
const Pattern& ThePattern();

}  // namespace brisko::bench
